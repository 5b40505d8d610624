// Reads and writes per second of a record-sized node set (48 nodes of mixed types, one request per
// record) through the corla OPC UA client, against node-opcua's own client on the same node-opcua
// server in the same run.
//
//   opcua_bench [--rounds 5] [--round-ms 2000] [--concurrency 1,8]
//
// Each mode runs a warm-up round, then the rounds; the rates are the median of the rounds, the
// latencies (corla client only) the percentiles over all rounds. Not a test: it asserts nothing.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "NodeOpcUaServer.hpp"
#include "vantor/corla/opcua/OpcUaClient.hpp"

using namespace vantor::corla::opcua::detail;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kRecordNodes = 48;
constexpr auto kRequestTimeout = std::chrono::seconds(10);

struct Settings {
  int rounds = 5;
  int roundMs = 2000;
  std::vector<int> concurrency{1, 8};
};

Settings parse(int argc, char** argv) {
  Settings s;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i];
    const std::string value = argv[i + 1];
    if (key == "--rounds") {
      s.rounds = std::stoi(value);
    } else if (key == "--round-ms") {
      s.roundMs = std::stoi(value);
    } else if (key == "--concurrency") {
      s.concurrency.clear();
      std::istringstream list(value);
      for (std::string item; std::getline(list, item, ',');) s.concurrency.push_back(std::stoi(item));
    } else {
      throw std::invalid_argument("unknown option " + key);
    }
  }
  return s;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

double percentile(std::vector<double>& sorted, double p) {
  if (sorted.empty()) return 0;
  return sorted[std::min(sorted.size() - 1, static_cast<std::size_t>(p * sorted.size()))];
}

// The record: node ids and, for writes, one field per node that the write values point at.
struct Record {
  std::vector<NodeIdPtr> nodes;
  std::vector<UA_ReadValueId> readIds;
  UA_Boolean booleans[kRecordNodes];
  UA_Int16 int16s[kRecordNodes];
  UA_Int32 int32s[kRecordNodes];
  UA_Double doubles[kRecordNodes];

  explicit Record(OpcUaClient& client) {
    for (int i = 0; i < kRecordNodes; ++i) {
      nodes.push_back(std::make_shared<UaCpp<UA_NodeId>>(parseNodeId("ns=1;s=Rec." + std::to_string(i))));
      booleans[i] = true;
      int16s[i] = static_cast<UA_Int16>(i);
      int32s[i] = i;
      doubles[i] = i;
    }
    readIds = client.makeReadValueIds(nodes);
  }

  // Built per write, as a publisher builds them from its entity.
  std::vector<UA_WriteValue> writeValues() {
    std::vector<UA_WriteValue> values(kRecordNodes);
    for (int i = 0; i < kRecordNodes; ++i) {
      UA_WriteValue& w = values[i];
      UA_WriteValue_init(&w);
      w.nodeId = **nodes[i];
      w.attributeId = UA_ATTRIBUTEID_VALUE;
      switch (i % 4) {
        case 0: UA_Variant_setScalar(&w.value.value, &booleans[i], &UA_TYPES[UA_TYPES_BOOLEAN]); break;
        case 1: UA_Variant_setScalar(&w.value.value, &int16s[i], &UA_TYPES[UA_TYPES_INT16]); break;
        case 2: UA_Variant_setScalar(&w.value.value, &int32s[i], &UA_TYPES[UA_TYPES_INT32]); break;
        default: UA_Variant_setScalar(&w.value.value, &doubles[i], &UA_TYPES[UA_TYPES_DOUBLE]); break;
      }
      w.value.value.storageType = UA_VARIANT_DATA_NODELETE;
      w.value.hasValue = true;
    }
    return values;
  }
};

struct Result {
  std::vector<double> rates;      // operations per second, one per round
  std::vector<double> latencies;  // microseconds, every operation
};

// One operation: true when it succeeded.
bool readOnce(OpcUaClient& client, Record& record) {
  auto response = client.readValuesAsync(record.readIds.data(), record.readIds.size(), Clock::now() + kRequestTimeout).get();
  return response->responseHeader.serviceResult == UA_STATUSCODE_GOOD && response->resultsSize == kRecordNodes &&
         response->results[0].status == UA_STATUSCODE_GOOD;
}

bool writeOnce(OpcUaClient& client, Record& record) {
  std::vector<UA_WriteValue> values = record.writeValues();
  auto response = client.writeValuesAsync(values.data(), values.size(), Clock::now() + kRequestTimeout).get();
  return response->responseHeader.serviceResult == UA_STATUSCODE_GOOD && response->resultsSize == kRecordNodes &&
         response->results[0] == UA_STATUSCODE_GOOD;
}

Result runCorla(OpcUaClient& client, Record& record, bool write, int concurrency, const Settings& s) {
  Result result;
  std::mutex mutex;
  for (int round = -1; round < s.rounds; ++round) {  // round -1 warms up
    const auto start = Clock::now();
    const auto until = start + std::chrono::milliseconds(s.roundMs);
    long operations = 0;
    bool failed = false;
    std::vector<std::thread> workers;
    for (int w = 0; w < concurrency; ++w) {
      workers.emplace_back([&] {
        long count = 0;
        std::vector<double> latencies;
        bool ok = true;
        while (ok && Clock::now() < until) {
          const auto t0 = Clock::now();
          ok = write ? writeOnce(client, record) : readOnce(client, record);
          latencies.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
          ++count;
        }
        std::lock_guard<std::mutex> lock(mutex);
        failed = failed || !ok;
        operations += count;
        if (round >= 0) result.latencies.insert(result.latencies.end(), latencies.begin(), latencies.end());
      });
    }
    for (auto& t : workers) t.join();
    if (failed) throw std::runtime_error(std::string(write ? "a write" : "a read") + " failed");
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (round >= 0) result.rates.push_back(operations / seconds);
  }
  std::sort(result.latencies.begin(), result.latencies.end());
  return result;
}

// node-opcua's client: rates per round of reads and writes.
std::map<std::string, std::vector<double>> runNodeOpcUa(const std::string& endpoint, int concurrency, const Settings& s) {
  opcua_test::TempDir pki;
  const std::string output = opcua_test::runNodeScript(
      "bench-client.js",
      "--endpoint " + endpoint + " --pki " + pki.path() + " --rounds " + std::to_string(s.rounds) + " --round-ms " +
          std::to_string(s.roundMs) + " --concurrency " + std::to_string(concurrency) + " --nodes " +
          std::to_string(kRecordNodes),
      std::chrono::seconds(60 + 4 * s.rounds * s.roundMs / 1000));
  std::map<std::string, std::vector<double>> rates;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string tag, mode;
    double operations = 0, ms = 0;
    if (words >> tag >> mode >> operations >> ms && tag == "ROUND") rates[mode].push_back(operations / (ms / 1000));
  }
  return rates;
}

std::string machine() {
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::string model = "unknown CPU";
  for (std::string line; std::getline(cpuinfo, line);) {
    if (line.rfind("model name", 0) == 0) {
      model = line.substr(line.find(':') + 2);
      break;
    }
  }
  return model + ", " + std::to_string(std::thread::hardware_concurrency()) + " hardware threads";
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const Settings settings = parse(argc, argv);
    opcua_test::NodeOpcUaServer server;
    OpcUaClient client(server.endpoint());
    Record record(client);

    std::printf("OPC UA record of %d nodes (one request per record), node-opcua 2.182.2 server on 127.0.0.1\n",
                kRecordNodes);
    std::printf("%s; %d rounds of %d ms after a warm-up round; rates are medians of the rounds\n\n",
                machine().c_str(), settings.rounds, settings.roundMs);
    std::printf("%-6s %11s %14s %17s %7s %20s\n", "mode", "in flight", "corla ops/s", "node-opcua ops/s", "ratio",
                "corla p50/p99 (us)");
    for (int concurrency : settings.concurrency) {
      const auto baseline = runNodeOpcUa(server.endpoint(), concurrency, settings);
      for (const bool write : {false, true}) {
        Result ours = runCorla(client, record, write, concurrency, settings);
        const double corla = median(ours.rates);
        const auto it = baseline.find(write ? "write" : "read");
        const double theirs = it == baseline.end() ? 0 : median(it->second);
        std::printf("%-6s %11d %14.0f %17.0f %7.2f %9.0f / %-9.0f\n", write ? "write" : "read", concurrency, corla,
                    theirs, theirs > 0 ? corla / theirs : 0.0, percentile(ours.latencies, 0.5),
                    percentile(ours.latencies, 0.99));
      }
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "opcua_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
