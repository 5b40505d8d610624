// The client host of the OPC UA two-host test, started inside a network namespace whose only
// address is its own (loopback is down):
//
//   two_host_opcua_client <endpoint> [cut]
//
// Connects to the server of the other host, writes values to its Int32 node, reads them back and
// receives them through a monitored item. Exits 0 when everything came right, 1 when time ran out,
// 2 on a wrong value, 3 on a failure or bad arguments.
//
// With "cut": monitors the node, prints "MONITORING" once a value came, then, when the test cuts
// the link, "LOST <steady clock in ms>" as soon as the client reports the connection lost, and
// exits 0 once the connection is back and a value written after it has come through the same
// monitored item.

#include <sys/prctl.h>

#include <condition_variable>
#include <csignal>
#include <iostream>
#include <mutex>
#include <thread>

#include "Int32Node.hpp"

namespace {

using namespace std::chrono_literals;
using namespace vantor::corla::opcua;
using namespace vantor::corla::opcua::detail;
using Clock = std::chrono::steady_clock;

constexpr auto kTimeLimit = 45s;

int run(const std::string& endpoint) {
  const auto end = Clock::now() + kTimeLimit;
  OpcUaClient client(endpoint, OpcUaClientOptions{});
  const auto node = opcua_test::int32Node();
  opcua_test::Int32Values monitored;
  auto item = client.monitor(*node, 0, [&](const UA_DataValue& dv) { monitored.add(dv); });
  while (!client.isConnected()) {
    if (Clock::now() > end) {
      std::cerr << "two_host_opcua_client: no session with " << endpoint << "\n";
      return 1;
    }
    std::this_thread::sleep_for(20ms);
  }
  for (UA_Int32 value : {4242, 4343, 4444}) {
    const UA_StatusCode written = opcua_test::writeInt32(client, value);
    if (written != UA_STATUSCODE_GOOD) {
      std::cerr << "two_host_opcua_client: write refused: " << UA_StatusCode_name(written) << "\n";
      return 3;
    }
    UA_ReadValueId id;
    UA_ReadValueId_init(&id);
    id.nodeId = *node;
    id.attributeId = UA_ATTRIBUTEID_VALUE;
    auto read = client.readValuesAsync(&id, 1, Clock::now() + 10s).get();
    if (read->responseHeader.serviceResult != UA_STATUSCODE_GOOD || read->resultsSize != 1 ||
        !UA_Variant_hasScalarType(&read->results[0].value, &UA_TYPES[UA_TYPES_INT32]) ||
        *static_cast<UA_Int32*>(read->results[0].value.data) != value) {
      std::cerr << "two_host_opcua_client: the read did not give " << value << " back\n";
      return 2;
    }
    if (!monitored.waitFor(value, std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()))) {
      std::cerr << "two_host_opcua_client: the monitored item did not deliver " << value << "\n";
      return 1;
    }
  }
  client.close();
  return 0;
}

// The connection changes that the client reports, for a thread to wait on.
class Connection {
 public:
  void set(bool up) {
    std::lock_guard<std::mutex> lock(mutex_);
    up_ = up;
    if (!up) lostAt_ = Clock::now();
    changed_.notify_all();
  }
  bool waitFor(bool up, Clock::time_point until) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_until(lock, until, [&] { return up_ == up; });
  }
  Clock::time_point lostAt() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lostAt_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool up_ = false;
  Clock::time_point lostAt_;
};

int runCut(const std::string& endpoint) {
  const auto end = Clock::now() + kTimeLimit;
  OpcUaClientOptions options;
  options.reconnectMaxDelay = 1000ms;  // back soon after the link returns
  OpcUaClient client(endpoint, options);
  Connection connection;
  auto connectionHandle = client.addConnectionCallback([&](bool up) { connection.set(up); });
  const auto node = opcua_test::int32Node();
  opcua_test::Int32Values monitored;
  auto item = client.monitor(*node, 0, [&](const UA_DataValue& dv) { monitored.add(dv); });
  if (!connection.waitFor(true, end) || opcua_test::writeInt32(client, 5100) != UA_STATUSCODE_GOOD ||
      !monitored.waitFor(5100)) {
    std::cerr << "two_host_opcua_client: no monitored value from " << endpoint << "\n";
    return 1;
  }
  std::cout << "MONITORING" << std::endl;
  if (!connection.waitFor(false, end)) {
    std::cerr << "two_host_opcua_client: the cut went unnoticed\n";
    return 1;
  }
  const auto lost = std::chrono::duration_cast<std::chrono::milliseconds>(connection.lostAt().time_since_epoch());
  std::cout << "LOST " << lost.count() << std::endl;
  if (!connection.waitFor(true, end)) {
    std::cerr << "two_host_opcua_client: no session after the link returned\n";
    return 1;
  }
  if (opcua_test::writeInt32(client, 5200) != UA_STATUSCODE_GOOD || !monitored.waitFor(5200)) {
    std::cerr << "two_host_opcua_client: the monitored item did not deliver after the link returned\n";
    return 1;
  }
  client.close();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlive the test
  if (argc != 2 && !(argc == 3 && std::string(argv[2]) == "cut")) {
    std::cerr << "usage: two_host_opcua_client <endpoint> [cut]\n";
    return 3;
  }
  try {
    return argc == 3 ? runCut(argv[1]) : run(argv[1]);
  } catch (const std::exception& e) {
    std::cerr << "two_host_opcua_client: " << e.what() << "\n";
    return 3;
  }
}
