// Memory of the OPC UA client when its monitored items change faster than the application's
// callback takes them: 64 Int32 nodes of the test server written as fast as a second client can
// (all 64 in each request, 4 requests in flight), the callback sleeping 10 ms per value. The
// resident set is printed every second, once with the client's bound on the callback backlog
// (4096 changes, its default) and once without one (the client asking for notifications whatever
// its callbacks still hold).
//
//   opcua_flood_bench [--seconds 20]
//
// Not a test: it asserts nothing.

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "NodeOpcUaServer.hpp"
#include "vantor/corla/opcua/OpcUaClient.hpp"

using namespace vantor::corla::opcua::detail;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kNodes = 64;  // the test server's Int32.0 .. Int32.63

double residentMiB() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

void flood(const std::string& endpoint, std::size_t backlogBound, int seconds) {
  OpcUaClientOptions options;
  options.maxCallbackBacklog = backlogBound;
  auto monitored = std::make_unique<OpcUaClient>(endpoint, options);
  std::vector<UaCpp<UA_NodeId>> nodes;
  for (int i = 0; i < kNodes; ++i) nodes.emplace_back(parseNodeId("ns=1;s=Int32." + std::to_string(i)));
  std::atomic<long> delivered{0};
  std::vector<OpcUaClient::MonitoredItemHandle> items;
  for (const auto& node : nodes) {
    items.push_back(monitored->monitor(*node, 0, [&](const UA_DataValue&) {
      std::this_thread::sleep_for(10ms);
      ++delivered;
    }));
  }
  OpcUaClient writer(endpoint);
  while (!monitored->isConnected() || !writer.isConnected()) std::this_thread::sleep_for(10ms);

  std::atomic<bool> stop{false};
  std::atomic<long> changes{0};
  std::vector<std::thread> writers;
  for (int w = 0; w < 4; ++w) {
    writers.emplace_back([&, w] {
      std::vector<UA_Int32> values(kNodes);
      std::vector<UA_WriteValue> writes(kNodes);
      for (UA_Int32 round = 0; !stop; ++round) {
        for (int i = 0; i < kNodes; ++i) {
          values[i] = round * 4 + w;
          UA_WriteValue_init(&writes[i]);
          writes[i].nodeId = *nodes[i];
          writes[i].attributeId = UA_ATTRIBUTEID_VALUE;
          UA_Variant_setScalar(&writes[i].value.value, &values[i], &UA_TYPES[UA_TYPES_INT32]);
          writes[i].value.hasValue = true;
        }
        writer.writeValuesAsync(writes.data(), writes.size(), Clock::now() + 10s).get();
        changes += kNodes;
      }
    });
  }
  std::printf("%s\n  s   RSS MiB   changes written   values delivered\n",
              backlogBound == std::numeric_limits<std::size_t>::max()
                  ? "no bound on the callback backlog"
                  : ("callback backlog bound " + std::to_string(backlogBound)).c_str());
  const auto start = Clock::now();
  for (int s = 1; s <= seconds; ++s) {
    std::this_thread::sleep_until(start + std::chrono::seconds(s));
    std::printf("%3d %9.1f %17ld %18ld\n", s, residentMiB(), changes.load(), delivered.load());
    std::fflush(stdout);
  }
  stop = true;
  for (auto& t : writers) t.join();
  items.clear();
  monitored.reset();  // drops what is still queued for the callback
}

}  // namespace

int main(int argc, char** argv) {
  try {
    int seconds = 20;
    for (int i = 1; i + 1 < argc; i += 2) {
      if (std::string(argv[i]) == "--seconds") {
        seconds = std::stoi(argv[i + 1]);
      } else {
        throw std::invalid_argument(std::string("unknown option ") + argv[i]);
      }
    }
    opcua_test::NodeOpcUaServer server;
    std::printf("64 monitored Int32 nodes, node-opcua 2.182.2 server on 127.0.0.1, callback 10 ms per value\n\n");
    flood(server.endpoint(), OpcUaClientOptions{}.maxCallbackBacklog, seconds);
    std::printf("\n");
    flood(server.endpoint(), std::numeric_limits<std::size_t>::max(), seconds);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "opcua_flood_bench: %s\n", e.what());
    return 1;
  }
}
