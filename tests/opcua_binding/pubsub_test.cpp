// Publishers and subscribers of the OPC UA binding against a real server (node-opcua): records go
// out as one write of all members and come back by polling and by monitored items.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <regex>
#include <string>
#include <thread>

#include "Events.hpp"
#include "NodeOpcUaServer.hpp"
#include "corla/CorlaException.hpp"
#include "opcuatest/opcua/OpcuatestOpcUaEntities.hpp"
#include "vantor/corla/opcua/OpcUaCorla.hpp"
#include "vantor/corla/util/util.hpp"

using namespace std::chrono_literals;
using opcua_binding_test::Events;
using opcua_test::NodeOpcUaServer;
using vantor::corla::Corla;
using vantor::corla::opcua::detail::OpcUaCorla;
using vantor::corla::ps::ALIVE;
using vantor::corla::ps::NOT_ALIVE;

namespace {

using Publisher = std::unique_ptr<vantor::corla::ps::Publisher<opcuatest::Pair>>;
using Subscriber = std::unique_ptr<vantor::corla::ps::Subscriber<opcuatest::Pair>>;

Corla::Properties pollEvery(int ms) {
  return {{"opc.ps.usePollSubscriber", "1"}, {"opc.ps.pollingPeriodMs", std::to_string(ms)}};
}
const Corla::Properties kMonitor = {{"opc.ps.pollingPeriodMs", "0"}};

class BindingAgainstServer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = new NodeOpcUaServer(); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }

  // The Pair record on the Int32 and Double nodes of index `slot`.
  static std::string pairUri(int slot) {
    const std::string n = std::to_string(slot);
    return "opc.ps://" + server_->authority() + "/test?ns=1;s=Int32." + n + "&ns=1;s=Double." + n;
  }

  Publisher publisher(const std::string& uri) {
    return Publisher(generated_opcua_Publisher_opcuatest_Pair(uri, {}, {}, corla_));
  }
  Subscriber subscriber(const std::string& uri, const Corla::Properties& properties) {
    return Subscriber(generated_opcua_Subscriber_opcuatest_Pair(uri, {}, properties, corla_));
  }
  std::shared_ptr<opcuatest::Pair> pair(int status, double temperature) {
    auto p = std::shared_ptr<opcuatest::Pair>(generated_opcua_DataEntity_opcuatest_Pair());
    p->setStatus(status);
    p->setTemperature(temperature);
    return p;
  }

  static NodeOpcUaServer* server_;
  std::shared_ptr<OpcUaCorla> corla_ = std::make_shared<OpcUaCorla>();
};
NodeOpcUaServer* BindingAgainstServer::server_ = nullptr;

bool hasPair(const std::vector<opcua_binding_test::Event<opcuatest::Pair>>& events, int status, double temperature,
             double sourceTimestamp) {
  for (const auto& e : events) {
    if (e.valid && e.data->getStatus() == status && e.data->getTemperature() == temperature &&
        e.sourceTimestamp == sourceTimestamp) {
      return true;
    }
  }
  return false;
}

}  // namespace

TEST_F(BindingAgainstServer, RecordPublishedComesBackByPollAndByMonitorWithItsSourceTime) {
  const std::string uri = pairUri(1);
  auto out = publisher(uri);
  auto polled = subscriber(uri, pollEvery(100));
  auto monitored = subscriber(uri, kMonitor);
  Events<opcuatest::Pair> byPoll(*polled);
  Events<opcuatest::Pair> byMonitor(*monitored);

  // Newer than what the first read finds (the poller delivers only newer records), and exact in
  // 100-ns intervals.
  const double base = std::floor(vantor::corla::util::currentTimeMillis() / 1000.0) + 10;
  for (int i = 1; i <= 3; ++i) {
    const double stamp = base + i + 0.25;
    out->publish(stamp, *pair(40 + i, i * 1.5), 5s);
    EXPECT_TRUE(byPoll.waitFor([&](const auto& e) { return hasPair(e, 40 + i, i * 1.5, stamp); })) << i;
    EXPECT_TRUE(byMonitor.waitFor([&](const auto& e) { return hasPair(e, 40 + i, i * 1.5, stamp); })) << i;
  }
  // Unchanged values are not delivered again by the poller.
  const auto polledBefore = byPoll.all().size();
  std::this_thread::sleep_for(400ms);
  EXPECT_EQ(byPoll.all().size(), polledBefore);
  for (const auto& e : byPoll.all()) EXPECT_EQ(e.state, ALIVE);
}

TEST_F(BindingAgainstServer, RecordOfEveryMemberTypeRoundTrips) {
  const std::string uri = "opc.ps://" + server_->authority() +
                          "/test?ns=1;s=Boolean.2&ns=1;s=Int16.2&ns=1;s=UInt16.2&ns=1;s=Int32.2&ns=1;s=Double.2";
  std::unique_ptr<vantor::corla::ps::Publisher<opcuatest::Mixed>> out(
      generated_opcua_Publisher_opcuatest_Mixed(uri, {}, {}, corla_));
  std::unique_ptr<vantor::corla::ps::Subscriber<opcuatest::Mixed>> in(
      generated_opcua_Subscriber_opcuatest_Mixed(uri, {}, pollEvery(100), corla_));
  Events<opcuatest::Mixed> events(*in);
  auto sent = out->createDataEntity();
  sent->setOn(true);
  sent->setSmall(-32768);
  sent->setCount(65535);
  sent->setWide(-2147483647 - 1);
  sent->setValue(-0.125);
  // Newer than what the first read found: the poller delivers only newer records.
  const double stamp = std::floor(vantor::corla::util::currentTimeMillis() / 1000.0) + 10.5;
  out->publish(stamp, *sent, 5s);
  ASSERT_TRUE(events.waitFor([&](const auto& e) { return !e.empty() && e.back().sourceTimestamp == stamp; }));
  const auto got = events.all().back().data;
  EXPECT_TRUE(got->getOn());
  EXPECT_EQ(got->getSmall(), -32768);
  EXPECT_EQ(got->getCount(), 65535);
  EXPECT_EQ(got->getWide(), -2147483647 - 1);
  EXPECT_EQ(got->getValue(), -0.125);
}

TEST_F(BindingAgainstServer, NodeOpcUasOwnClientReadsWhatThePublisherWrote) {
  auto out = publisher(pairUri(3));
  out->publish(1.5 + 50e-9, *pair(-7, 2.75), 5s);
  opcua_test::TempDir pki;
  const std::string text = opcua_test::runNodeScript(
      "read-client.js",
      "--endpoint " + server_->endpoint() + " --pki " + pki.path() + " ns=1;s=Int32.3 ns=1;s=Double.3", 60s);
  EXPECT_NE(text.find("VALUE ns=1;s=Int32.3 Good Int32 -7 1500 5000"), std::string::npos) << text;
  EXPECT_NE(text.find("VALUE ns=1;s=Double.3 Good Double 2.75 1500 5000"), std::string::npos) << text;
}

TEST_F(BindingAgainstServer, WriteToANodeOfAnotherTypeNamesTheNodeAndItsStatus) {
  // The status member (Int32) goes to a Double node.
  const std::string uri = "opc.ps://" + server_->authority() + "/test?ns=1;s=Double.4&ns=1;s=Double.5";
  auto out = publisher(uri);
  try {
    out->publish(*pair(1, 1.0), 5s);
    FAIL() << "the type mismatch was not reported";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()),
              "OpcUaPublisher for nodes ns=1;s=Double.4 ns=1;s=Double.5: failed to write to node "
              "ns=1;s=Double.4: BadTypeMismatch Uri:" +
                  uri);
  }
}

TEST_F(BindingAgainstServer, ValueOfTheWrongTypeInAMonitoredItemIsAnEventWithoutData) {
  const std::string uri = "opc.ps://" + server_->authority() + "/test?ns=1;s=Double.6";
  std::unique_ptr<vantor::corla::ps::Subscriber<opcuatest::Flag>> in(
      generated_opcua_Subscriber_opcuatest_Flag(uri, {}, kMonitor, corla_));
  Events<opcuatest::Flag> events(*in);
  ASSERT_TRUE(events.waitFor([](const auto& e) { return !e.empty(); }));
  EXPECT_FALSE(events.all().front().valid);
}

TEST_F(BindingAgainstServer, ReadThatTimesOutReportsTheSourceNotAliveAndReadsOn) {
  // The second node answers after 1500 ms; the period (and read time-out) is 300 ms.
  const std::string uri = "opc.ps://" + server_->authority() + "/test?ns=1;s=Int32.7&ns=1;s=Slow";
  auto in = subscriber(uri, pollEvery(300));
  Events<opcuatest::Pair> events(*in);
  std::this_thread::sleep_for(1s);
  EXPECT_TRUE(events.all().empty()) << "nothing was ever alive";
  // An ordinary subscriber of the same server is not held up by the slow one.
  auto fast = subscriber(pairUri(7), pollEvery(50));
  Events<opcuatest::Pair> fastEvents(*fast);
  EXPECT_TRUE(fastEvents.waitFor([](const auto& e) { return !e.empty(); }, 2s));
}

TEST_F(BindingAgainstServer, PublishWithZeroTimeOutReturnsAtOnceAndIsWritten) {
  auto out = publisher(pairUri(8));
  auto in = subscriber(pairUri(8), pollEvery(50));
  Events<opcuatest::Pair> events(*in);
  out->publish(*pair(88, 8.0), 0ms);
  EXPECT_TRUE(
      events.waitFor([](const auto& e) { return !e.empty() && e.back().valid && e.back().data->getStatus() == 88; }));
  EXPECT_THROW(out->publish(*pair(1, 1.0), -1ms), vantor::corla::CorlaException);
  // A huge time-out neither overflows nor expires.
  out->publish(*pair(89, 8.0), std::chrono::milliseconds::max());
}

TEST_F(BindingAgainstServer, CallbackThatPublishesOnTheSameEndpointDoesNotTimeOut) {
  auto out = publisher(pairUri(9));
  auto echo = publisher(pairUri(10));
  auto in = subscriber(pairUri(9), kMonitor);
  std::atomic<int> echoed{0};
  std::atomic<int> failed{0};
  auto subscription = in->subscribeAsync({}, vantor::corla::ps::Subscriber<opcuatest::Pair>::EventCallback(
                                                 [&](vantor::corla::ps::Subscriber<opcuatest::Pair>&,
                                                     const vantor::corla::ps::DataEvent<opcuatest::Pair>& e) {
                                                   if (!e.hasValidData() || e.getData()->getStatus() != 99) return;
                                                   try {
                                                     echo->publish(*e.getData(), 2s);
                                                     ++echoed;
                                                   } catch (...) {
                                                     ++failed;
                                                   }
                                                 }));
  out->publish(*pair(99, 9.0), 5s);
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (echoed + failed == 0 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(echoed, 1);
  EXPECT_EQ(failed, 0);
  subscription->close();
}

TEST_F(BindingAgainstServer, ClosingFromInsideItsOwnCallbackNeitherDeadlocksNorFrees) {
  auto out = publisher(pairUri(11));
  for (const auto& properties : {pollEvery(50), kMonitor}) {
    auto in = subscriber(pairUri(11), properties);
    std::atomic<int> calls{0};
    std::atomic<bool> closing{false};
    auto subscription = in->subscribeAsync({}, vantor::corla::ps::Subscriber<opcuatest::Pair>::EventCallback(
                                                   [&](vantor::corla::ps::Subscriber<opcuatest::Pair>&,
                                                       const vantor::corla::ps::DataEvent<opcuatest::Pair>&) {
                                                     if (!closing.exchange(true)) in->close();
                                                     ++calls;  // after the close, which the test then checks
                                                   }));
    out->publish(*pair(calls + 100, 1.0), 5s);
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (calls == 0 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
    EXPECT_GE(calls, 1);
    EXPECT_THROW(in->read(0), vantor::corla::IllegalStateException);
    subscription->close();
  }
}

TEST(BindingServerRestart, NotAliveWhileTheServerIsGoneAliveAgainAfter) {
  NodeOpcUaServer server;
  auto corla = std::make_shared<OpcUaCorla>();
  const std::string uri = "opc.ps://" + server.authority() + "/test?ns=1;s=Int32.0&ns=1;s=Double.0";
  for (const auto& properties : {pollEvery(200), kMonitor}) {
    Subscriber in(generated_opcua_Subscriber_opcuatest_Pair(uri, {}, properties, corla));
    Events<opcuatest::Pair> events(*in);
    ASSERT_TRUE(events.waitFor([](const auto& e) { return !e.empty() && e.back().valid; }));
    server.kill();
    ASSERT_TRUE(events.waitFor([](const auto& e) { return e.back().state == NOT_ALIVE; }, 15s));
    server.restart();
    EXPECT_TRUE(events.waitFor([](const auto& e) { return e.back().valid && e.back().state == ALIVE; }, 30s));
  }
}

TEST(BindingSessionDropped, PublisherAndPollerCarryOnOverANewSession) {
  NodeOpcUaServer server;
  auto corla = std::make_shared<OpcUaCorla>();
  const std::string uri = "opc.ps://" + server.authority() + "/test?ns=1;s=Int32.0&ns=1;s=Double.0";
  Publisher out(generated_opcua_Publisher_opcuatest_Pair(uri, {}, {}, corla));
  Subscriber in(generated_opcua_Subscriber_opcuatest_Pair(uri, {}, pollEvery(100), corla));
  Events<opcuatest::Pair> events(*in);
  auto sample = std::shared_ptr<opcuatest::Pair>(generated_opcua_DataEntity_opcuatest_Pair());
  sample->setStatus(1);
  out->publish(*sample, 5s);
  ASSERT_TRUE(
      events.waitFor([](const auto& e) { return !e.empty() && e.back().valid && e.back().data->getStatus() == 1; }));

  ASSERT_GE(server.closeSessions(), 1);
  sample->setStatus(2);
  const auto until = std::chrono::steady_clock::now() + 15s;
  bool published = false;
  while (!published && std::chrono::steady_clock::now() < until) {
    try {
      out->publish(*sample, 2s);
      published = true;
    } catch (const std::exception&) {
      std::this_thread::sleep_for(100ms);  // the write that met the closed session
    }
  }
  ASSERT_TRUE(published);
  EXPECT_TRUE(events.waitFor([](const auto& e) { return e.back().valid && e.back().data->getStatus() == 2; }, 15s));
}
