// Reads and writes per second of record-sized node sets (mixed types, one request per record)
// through the corla OPC UA client, against node-opcua's own client on the same node-opcua server in
// the same run.
//
//   opcua_bench [--rounds 5] [--round-ms 2000] [--nodes 48,3] [--concurrency 1,8]
//
// 48 nodes is the largest record, 3 a small one. For each case both clients run a warm-up round,
// then their rounds alternately, so that a change of load on the machine touches both alike; rates
// are the medians of the rounds, latencies (corla client) the percentiles over all its rounds, and
// the CPU columns the median CPU time per operation of each client's process and of the server
// while it served that client. Not a test: it asserts nothing.

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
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

constexpr int kMaxNodes = 48;  // the record nodes Rec.0 .. Rec.47 of the test server
constexpr auto kRequestTimeout = std::chrono::seconds(10);

struct Settings {
  int rounds = 5;
  int roundMs = 2000;
  std::vector<int> nodes{48, 3};
  std::vector<int> concurrency{1, 8};
};

std::vector<int> intList(const std::string& text) {
  std::vector<int> values;
  std::istringstream list(text);
  for (std::string item; std::getline(list, item, ',');) values.push_back(std::stoi(item));
  return values;
}

Settings parse(int argc, char** argv) {
  Settings s;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i];
    const std::string value = argv[i + 1];
    if (key == "--rounds") {
      s.rounds = std::stoi(value);
    } else if (key == "--round-ms") {
      s.roundMs = std::stoi(value);
    } else if (key == "--nodes") {
      s.nodes = intList(value);
    } else if (key == "--concurrency") {
      s.concurrency = intList(value);
    } else {
      throw std::invalid_argument("unknown option " + key);
    }
  }
  for (int n : s.nodes) {
    if (n < 1 || n > kMaxNodes) throw std::invalid_argument("--nodes takes 1 to " + std::to_string(kMaxNodes));
  }
  return s;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

double percentile(const std::vector<double>& sorted, double p) {
  if (sorted.empty()) return 0;
  return sorted[std::min(sorted.size() - 1, static_cast<std::size_t>(p * sorted.size()))];
}

// CPU time (user and system) a process ("self" or a pid) has used so far.
double cpuSeconds(const std::string& pid) {
  std::ifstream stat("/proc/" + pid + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));  // after the command name
  std::string field;
  double ticks = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14 || i == 15) ticks += std::stod(field);  // utime, stime
  }
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// A record of the first `size` nodes, with one field per node that the write values point at.
struct Record {
  Record(OpcUaClient& client, int size) : size(size) {
    for (int i = 0; i < size; ++i) {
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
    std::vector<UA_WriteValue> values(size);
    for (int i = 0; i < size; ++i) {
      UA_WriteValue& w = values[i];
      UA_WriteValue_init(&w);
      w.nodeId = **nodes[i];
      w.attributeId = UA_ATTRIBUTEID_VALUE;
      switch (i % 4) {
        case 0:
          UA_Variant_setScalar(&w.value.value, &booleans[i], &UA_TYPES[UA_TYPES_BOOLEAN]);
          break;
        case 1:
          UA_Variant_setScalar(&w.value.value, &int16s[i], &UA_TYPES[UA_TYPES_INT16]);
          break;
        case 2:
          UA_Variant_setScalar(&w.value.value, &int32s[i], &UA_TYPES[UA_TYPES_INT32]);
          break;
        default:
          UA_Variant_setScalar(&w.value.value, &doubles[i], &UA_TYPES[UA_TYPES_DOUBLE]);
          break;
      }
      w.value.value.storageType = UA_VARIANT_DATA_NODELETE;
      w.value.hasValue = true;
    }
    return values;
  }

  bool read(OpcUaClient& client) const {
    auto response = client.readValuesAsync(readIds.data(), readIds.size(), Clock::now() + kRequestTimeout).get();
    return response->responseHeader.serviceResult == UA_STATUSCODE_GOOD &&
           response->resultsSize == static_cast<std::size_t>(size) && response->results[0].status == UA_STATUSCODE_GOOD;
  }

  bool write(OpcUaClient& client) {
    std::vector<UA_WriteValue> values = writeValues();
    auto response = client.writeValuesAsync(values.data(), values.size(), Clock::now() + kRequestTimeout).get();
    return response->responseHeader.serviceResult == UA_STATUSCODE_GOOD &&
           response->resultsSize == static_cast<std::size_t>(size) && response->results[0] == UA_STATUSCODE_GOOD;
  }

  const int size;
  std::vector<NodeIdPtr> nodes;
  std::vector<UA_ReadValueId> readIds;
  UA_Boolean booleans[kMaxNodes];
  UA_Int16 int16s[kMaxNodes];
  UA_Int32 int32s[kMaxNodes];
  UA_Double doubles[kMaxNodes];
};

struct Round {
  double rate = 0;             // operations per second
  double cpuPerOperation = 0;  // seconds of the client process's CPU per operation
  double serverCpuPerOperation = 0;
};

// CPU seconds per operation of the server during a round.
class ServerCpu {
 public:
  explicit ServerCpu(pid_t server) : pid_(std::to_string(server)), before_(cpuSeconds(pid_)) {}
  double perOperation(double operations) const { return (cpuSeconds(pid_) - before_) / operations; }

 private:
  std::string pid_;
  double before_;
};

// One round of the corla client; the latencies (microseconds) are added to `latencies`.
Round corlaRound(OpcUaClient& client, Record& record, bool write, int concurrency, int roundMs, pid_t server,
                 std::vector<double>* latencies) {
  std::mutex mutex;
  const ServerCpu serverCpu(server);
  const double cpuBefore = cpuSeconds("self");
  const auto start = Clock::now();
  const auto until = start + std::chrono::milliseconds(roundMs);
  long operations = 0;
  bool failed = false;
  std::vector<std::thread> workers;
  for (int w = 0; w < concurrency; ++w) {
    workers.emplace_back([&] {
      long count = 0;
      std::vector<double> own;
      bool ok = true;
      while (ok && Clock::now() < until) {
        const auto t0 = Clock::now();
        ok = write ? record.write(client) : record.read(client);
        own.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
        ++count;
      }
      std::lock_guard<std::mutex> lock(mutex);
      failed = failed || !ok;
      operations += count;
      if (latencies) latencies->insert(latencies->end(), own.begin(), own.end());
    });
  }
  for (auto& t : workers) t.join();
  if (failed) throw std::runtime_error(std::string(write ? "a write" : "a read") + " failed");
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return {operations / seconds, (cpuSeconds("self") - cpuBefore) / operations, serverCpu.perOperation(operations)};
}

// One round of node-opcua's client in its own process.
Round nodeOpcUaRound(opcua_test::NodeScript& baseline, bool write, int concurrency, int nodes, int roundMs,
                     pid_t server) {
  const char* mode = write ? "write" : "read";
  const ServerCpu serverCpu(server);
  const std::string pid = std::to_string(baseline.pid());
  const double cpuBefore = cpuSeconds(pid);
  baseline.writeLine(std::string(mode) + " " + std::to_string(roundMs) + " " + std::to_string(concurrency) + " " +
                     std::to_string(nodes));
  std::istringstream words(baseline.readLine(std::string("ROUND ") + mode, std::chrono::seconds(60)));
  std::string tag, name;
  double operations = 0, ms = 0;
  words >> tag >> name >> operations >> ms;
  return {operations / (ms / 1000), (cpuSeconds(pid) - cpuBefore) / operations, serverCpu.perOperation(operations)};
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
    opcua_test::TempDir pki;
    opcua_test::NodeScript baseline("bench-client.js", {"--endpoint", server.endpoint(), "--pki", pki.path()});
    baseline.readLine("READY", std::chrono::seconds(60));

    std::printf("OPC UA records read and written in one request each; node-opcua 2.182.2 server on 127.0.0.1\n");
    std::printf("%s; %d alternating rounds of %d ms per client after a warm-up round; medians\n\n", machine().c_str(),
                settings.rounds, settings.roundMs);
    std::printf("%-6s %5s %9s %12s %17s %6s %19s %22s %22s\n", "mode", "nodes", "in flight", "corla ops/s",
                "node-opcua ops/s", "ratio", "corla p50/p99 (us)", "client CPU us/op c/n", "server CPU us/op c/n");
    for (int nodes : settings.nodes) {
      Record record(client, nodes);
      for (int concurrency : settings.concurrency) {
        for (const bool write : {false, true}) {
          const pid_t serverPid = server.pid();
          corlaRound(client, record, write, concurrency, settings.roundMs, serverPid, nullptr);
          nodeOpcUaRound(baseline, write, concurrency, nodes, settings.roundMs, serverPid);
          std::vector<double> ours, theirs, ourCpu, theirCpu, ourServerCpu, theirServerCpu, latencies;
          for (int round = 0; round < settings.rounds; ++round) {
            const Round c = corlaRound(client, record, write, concurrency, settings.roundMs, serverPid, &latencies);
            const Round n = nodeOpcUaRound(baseline, write, concurrency, nodes, settings.roundMs, serverPid);
            ours.push_back(c.rate);
            ourCpu.push_back(c.cpuPerOperation * 1e6);
            ourServerCpu.push_back(c.serverCpuPerOperation * 1e6);
            theirs.push_back(n.rate);
            theirCpu.push_back(n.cpuPerOperation * 1e6);
            theirServerCpu.push_back(n.serverCpuPerOperation * 1e6);
          }
          std::sort(latencies.begin(), latencies.end());
          const double corla = median(ours);
          const double nodeOpcUa = median(theirs);
          std::printf("%-6s %5d %9d %12.0f %17.0f %6.2f %9.0f / %-7.0f %12.0f / %-7.0f %12.0f / %-7.0f\n",
                      write ? "write" : "read", nodes, concurrency, corla, nodeOpcUa,
                      nodeOpcUa > 0 ? corla / nodeOpcUa : 0.0, percentile(latencies, 0.5), percentile(latencies, 0.99),
                      median(ourCpu), median(theirCpu), median(ourServerCpu), median(theirServerCpu));
          std::fflush(stdout);
        }
      }
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "opcua_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
