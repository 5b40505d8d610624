// The OPC UA server killed and started again, cycle after cycle, while a publisher of the binding
// writes a counter without pause and two subscribers (one polling, one with monitored items) take
// it: after each restart the client is back, both subscribers deliver what was written after the
// restart, and no publish call outlasts its time-out. Prints the time each recovery took.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include "Events.hpp"
#include "NodeOpcUaServer.hpp"
#include "opcuatest/opcua/OpcuatestOpcUaEntities.hpp"
#include "vantor/corla/opcua/OpcUaCorla.hpp"

using namespace std::chrono_literals;
using opcua_binding_test::Event;
using opcua_binding_test::Events;
using opcua_test::NodeOpcUaServer;
using vantor::corla::Corla;
using vantor::corla::opcua::detail::OpcUaCorla;

namespace {

using Clock = std::chrono::steady_clock;
using Publisher = std::unique_ptr<vantor::corla::ps::Publisher<opcuatest::Pair>>;
using Subscriber = std::unique_ptr<vantor::corla::ps::Subscriber<opcuatest::Pair>>;

constexpr int kCycles = 3;
constexpr auto kPublishTimeout = 1000ms;
constexpr auto kRecoveryLimit = 30s;

// Whether a subscriber delivered a record whose counter is at least `counter`.
bool delivered(Events<opcuatest::Pair>& events, int counter) {
  return events.waitFor(
      [counter](const std::vector<Event<opcuatest::Pair>>& all) {
        return std::any_of(all.begin(), all.end(),
                           [counter](const auto& e) { return e.valid && e.data->getStatus() >= counter; });
      },
      kRecoveryLimit);
}

// Writes 1, 2, 3, ... as the record's status until it goes, each with a time-out of its own.
class CountingWriter {
 public:
  explicit CountingWriter(opcuatest::Pair& record, vantor::corla::ps::Publisher<opcuatest::Pair>& publisher)
      : thread_([this, &record, &publisher] {
          for (int counter = 1; !stop_; ++counter) {
            record.setStatus(counter);
            const auto start = Clock::now();
            try {
              publisher.publish(record, kPublishTimeout);
              written_ = counter;
            } catch (const std::exception&) {
              ++failed_;
            }
            const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
            longestCallMs_ = std::max<long long>(longestCallMs_, took);
            std::this_thread::sleep_for(20ms);
          }
        }) {}
  ~CountingWriter() { stop(); }

  void stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  int written() const { return written_; }
  int failed() const { return failed_; }
  long long longestCallMs() const { return longestCallMs_; }

  // The first counter confirmed written after this call; 0 when none is within the limit.
  int nextWritten() const {
    const int before = written_;
    const auto until = Clock::now() + kRecoveryLimit;
    while (written_ <= before + 1 && Clock::now() < until) std::this_thread::sleep_for(10ms);
    return written_ > before + 1 ? written_.load() : 0;
  }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<int> written_{0};
  std::atomic<int> failed_{0};
  std::atomic<long long> longestCallMs_{0};
  std::thread thread_;
};

}  // namespace

TEST(OpcUaChaos, ServerRestartedWhileTheBindingPublishesAndSubscribes) {
  NodeOpcUaServer server;
  auto corla = std::make_shared<OpcUaCorla>();
  const std::string uri = "opc.ps://" + server.authority() + "/test?ns=1;s=Int32.3&ns=1;s=Double.3";
  Publisher out(generated_opcua_Publisher_opcuatest_Pair(uri, {}, {}, corla));
  Subscriber polled(generated_opcua_Subscriber_opcuatest_Pair(
      uri, {}, {{"opc.ps.usePollSubscriber", "1"}, {"opc.ps.pollingPeriodMs", "100"}}, corla));
  Subscriber monitored(generated_opcua_Subscriber_opcuatest_Pair(uri, {}, {{"opc.ps.pollingPeriodMs", "0"}}, corla));
  Events<opcuatest::Pair> byPoll(*polled);
  Events<opcuatest::Pair> byMonitor(*monitored);
  auto record = std::shared_ptr<opcuatest::Pair>(generated_opcua_DataEntity_opcuatest_Pair());
  CountingWriter writer(*record, *out);

  const int first = writer.nextWritten();
  ASSERT_GT(first, 0) << "nothing was written";
  ASSERT_TRUE(delivered(byPoll, first));
  ASSERT_TRUE(delivered(byMonitor, first));

  for (int cycle = 1; cycle <= kCycles; ++cycle) {
    server.kill();
    std::this_thread::sleep_for(300ms);
    server.restart();
    const auto restarted = Clock::now();
    const int after = writer.nextWritten();
    ASSERT_GT(after, 0) << "cycle " << cycle << ": no write succeeded after the restart";
    const auto writing = Clock::now() - restarted;
    EXPECT_TRUE(delivered(byPoll, after)) << "cycle " << cycle << ": the polling subscriber";
    EXPECT_TRUE(delivered(byMonitor, after)) << "cycle " << cycle << ": the monitoring subscriber";
    std::cout << "cycle " << cycle << ": writing again "
              << std::chrono::duration_cast<std::chrono::milliseconds>(writing).count() << " ms after the restart, "
              << "both subscribers delivering "
              << std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - restarted).count()
              << " ms after it\n";
  }
  writer.stop();
  std::cout << writer.written() << " records written, " << writer.failed() << " publish calls failed, longest call "
            << writer.longestCallMs() << " ms\n";
  EXPECT_GT(writer.failed(), 0) << "the outages went unnoticed";
  // A call that fails does so by its time-out; none waits on a server that is gone.
  EXPECT_LT(writer.longestCallMs(),
            std::chrono::duration_cast<std::chrono::milliseconds>(kPublishTimeout + 2s).count());
  for (const auto& e : byMonitor.all()) {
    if (e.valid) {
      EXPECT_EQ(e.state, vantor::corla::ps::ALIVE);
    }
  }
}
