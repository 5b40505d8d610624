// Publishers and subscribers of the OPC UA binding against a real server (node-opcua): records go
// out as one write of all members and come back by polling and by monitored items.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>

#include "Events.hpp"
#include "LogCapture.hpp"
#include "NodeOpcUaServer.hpp"
#include "corla/CorlaException.hpp"
#include "opcuatest/opcua/OpcuatestOpcUaEntities.hpp"
#include "vantor/corla/opcua/OpcUaCorla.hpp"
#include "vantor/corla/util/util.hpp"

using namespace std::chrono_literals;
using opcua_binding_test::Events;
using opcua_binding_test::LogCapture;
using opcua_test::NodeOpcUaServer;
using vantor::corla::Corla;
using vantor::corla::opcua::detail::OpcUaCorla;
using vantor::corla::ps::ALIVE;
using vantor::corla::ps::NOT_ALIVE;

namespace {

using Publisher = std::unique_ptr<vantor::corla::ps::Publisher<opcuatest::Pair>>;
using Subscriber = std::unique_ptr<vantor::corla::ps::Subscriber<opcuatest::Pair>>;

// The period goes in as decimal text because property values are strings; pollEvery(100) gives
// "100". Choosing a poller takes both properties, whereas kMonitor sets only the period.
Corla::Properties pollEvery(int ms) {
  return {{"opc.ps.usePollSubscriber", "1"}, {"opc.ps.pollingPeriodMs", std::to_string(ms)}};
}
// A period of zero, with no poll subscriber asked for, makes the subscriber use monitored items
// instead of reading on a timer.
const Corla::Properties kMonitor = {{"opc.ps.pollingPeriodMs", "0"}};

// Shares one server process among its tests, because starting node is slow. gtest builds a new
// fixture object for each test, so corla_ and its clients are new each time, but the node values
// live on in the server. A test that compares values therefore works on a slot number of its own;
// take an unused one for a new test.
class BindingAgainstServer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = new NodeOpcUaServer(); }
  static void TearDownTestSuite() {
    // Deleting also ends the node process. If the constructor threw during set-up, server_ is
    // still null and the delete does nothing.
    delete server_;
    server_ = nullptr;
  }

  // The Pair record on the Int32 and Double nodes of index `slot`.
  static std::string pairUri(int slot) {
    // The order of the nodes is the order of the members: status first, temperature second. For
    // slot 1 the query is ns=1;s=Int32.1&ns=1;s=Double.1.
    const std::string n = std::to_string(slot);
    return "opc.ps://" + server_->authority() + "/test?ns=1;s=Int32." + n + "&ns=1;s=Double." + n;
  }

  // The generated factory hands back a raw pointer, which the unique_ptr takes over. Publishers
  // and subscribers of one test are all given the same corla_.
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

  // Static because SetUpTestSuite runs before there is a fixture object.
  static NodeOpcUaServer* server_;
  // A member rather than a local of the test, so the fixture's own reference lasts until the test
  // body has destroyed its publishers and subscribers.
  std::shared_ptr<OpcUaCorla> corla_ = std::make_shared<OpcUaCorla>();
};
NodeOpcUaServer* BindingAgainstServer::server_ = nullptr;

// Searches the whole history and not just the last event, since another event may follow the
// wanted one before the test looks. The doubles are compared exactly, so callers must pass values
// and times that survive the trip unrounded.
bool hasPair(const std::vector<opcua_binding_test::Event<opcuatest::Pair>>& events, int status, double temperature,
             double sourceTimestamp) {
  for (const auto& e : events) {
    // valid is tested first, so that data is read only from an event that carries some.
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
  // Declared after the subscriber it is built on, so that it is destroyed before that subscriber.
  Events<opcuatest::Pair> byPoll(*polled);
  Events<opcuatest::Pair> byMonitor(*monitored);

  // Exact in 100-ns intervals.
  const double base = std::floor(vantor::corla::util::currentTimeMillis() / 1000.0) + 10;
  // Each round changes both members and the time: for i = 1 the record is 41 and 1.5 at base +
  // 1.25, for i = 2 it is 42 and 3.0 at base + 2.25.
  for (int i = 1; i <= 3; ++i) {
    const double stamp = base + i + 0.25;
    out->publish(stamp, *pair(40 + i, i * 1.5), 5s);
    // Both subscribers must have seen this record before the next one is published; otherwise the
    // poller, which looks only every 100 ms, could miss a record that was overwritten between two
    // reads.
    EXPECT_TRUE(byPoll.waitFor([&](const auto& e) { return hasPair(e, 40 + i, i * 1.5, stamp); })) << i;
    EXPECT_TRUE(byMonitor.waitFor([&](const auto& e) { return hasPair(e, 40 + i, i * 1.5, stamp); })) << i;
  }
  // Unchanged values are not delivered again by the poller.
  const auto polledBefore = byPoll.all().size();
  // Long enough for about four more polls, each of which finds the third record again.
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
  // The integers sit at the ends of their ranges: -32768 is the lowest Int16 and 65535 the highest
  // UInt16, which would come back as -1 if it passed through a signed 16-bit type.
  sent->setSmall(-32768);
  sent->setCount(65535);
  // Written as a subtraction because 2147483648 does not fit an int, so its negation would have a
  // wider type.
  sent->setWide(-2147483647 - 1);
  // A power of two, so the double is exact and can be compared with EXPECT_EQ.
  sent->setValue(-0.125);
  // Apart from the time the first read finds, so that the record published is told by its time.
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
  // The time is close to 1970 on purpose: a double holding today's seconds has steps of more than
  // 200 ns and would lose the extra 50 ns.
  out->publish(1.5 + 50e-9, *pair(-7, 2.75), 5s);
  opcua_test::TempDir pki;
  // The argument string is split at white space, so the pki path must not contain any.
  const std::string text = opcua_test::runNodeScript(
      "read-client.js",
      "--endpoint " + server_->endpoint() + " --pki " + pki.path() + " ns=1;s=Int32.3 ns=1;s=Double.3", 60s);
  // The last two numbers are the source time: 1.5 s is 1500 ms, and the remaining 50 ns are 5000
  // units of 10 ps, the unit of OPC UA's picoseconds field. The search ignores whatever else the
  // script prints.
  EXPECT_NE(text.find("VALUE ns=1;s=Int32.3 Good Int32 -7 1500 5000"), std::string::npos) << text;
  EXPECT_NE(text.find("VALUE ns=1;s=Double.3 Good Double 2.75 1500 5000"), std::string::npos) << text;
}

TEST_F(BindingAgainstServer, WriteToANodeOfAnotherTypeNamesTheNodeAndItsStatus) {
  // The status member (Int32) goes to a Double node.
  const std::string uri = "opc.ps://" + server_->authority() + "/test?ns=1;s=Double.4&ns=1;s=Double.5";
  auto out = publisher(uri);
  try {
    // Double.4 is sent the Int32 1, which the server refuses, while Double.5 is sent 4.5, which
    // fits.
    out->publish(*pair(1, 4.5), 5s);
    // FAIL() returns from the test and does not throw, so the handler below cannot swallow it.
    FAIL() << "the type mismatch was not reported";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()),
              "OpcUaPublisher for nodes ns=1;s=Double.4 ns=1;s=Double.5: failed to write to node "
              "ns=1;s=Double.4: BadTypeMismatch Uri:" +
                  uri);
  }
  // The server applied the other node's write all the same: the record is left mixed.
  const auto nodes = vantor::corla::opcua::detail::getNodeIds(uri);
  // Reads the nodes through the client itself, because a Pair subscriber would refuse the Double
  // in the status node.
  auto client = corla_->getClient(server_->endpoint(), {});
  const auto ids = client->makeReadValueIds(nodes);
  auto read = client->readValuesAsync(ids.data(), ids.size(), std::chrono::steady_clock::now() + 5s).get();
  ASSERT_EQ(read->resultsSize, 2u);
  // The type is asserted before the cast below, which would otherwise read the data as something
  // it is not.
  ASSERT_EQ(read->results[1].value.type, &UA_TYPES[UA_TYPES_DOUBLE]);
  EXPECT_EQ(*static_cast<const UA_Double*>(read->results[1].value.data), 4.5);
}

// A subscriber of a single node takes its value from the notification, and a value that does not
// fit still becomes an event, with valid false. A record of two nodes behaves differently: its
// triggered read fails, is logged and yields no event, as
// NodeOfAnotherTypeThanItsMemberIsLoggedAndNeverAlive shows.
TEST_F(BindingAgainstServer, ValueOfTheWrongTypeInAMonitoredItemIsAnEventWithoutData) {
  const std::string uri = "opc.ps://" + server_->authority() + "/test?ns=1;s=Double.6";
  std::unique_ptr<vantor::corla::ps::Subscriber<opcuatest::Flag>> in(
      generated_opcua_Subscriber_opcuatest_Flag(uri, {}, kMonitor, corla_));
  Events<opcuatest::Flag> events(*in);
  ASSERT_TRUE(events.waitFor([](const auto& e) { return !e.empty(); }));
  EXPECT_FALSE(events.all().front().valid);
}

TEST_F(BindingAgainstServer, EveryChangeIsDeliveredWhateverItsSourceTime) {
  const std::string uri = pairUri(12);
  auto out = publisher(uri);
  auto polled = subscriber(uri, pollEvery(100));
  auto monitored = subscriber(uri, kMonitor);  // two nodes: each change triggers a full read
  Events<opcuatest::Pair> byPoll(*polled);
  Events<opcuatest::Pair> byMonitor(*monitored);
  // Whole seconds, so the times built from it can be compared exactly after the round trip.
  const double now = std::floor(vantor::corla::util::currentTimeMillis() / 1000.0);
  // The order of the rows matters, since each one is a change against the row before. The second
  // goes back 86400 s from the first, the third keeps the time and changes only status, and the
  // fourth keeps the values and changes only the time.
  const struct {
    const char* what;
    int status;
    double stamp;
    bool notified;  // whether the server notifies the change (a new time alone is no change to it)
  } writes[] = {{"a day ahead", 1, now + 86400, true},
                {"the clock stepped back", 2, now, true},
                {"the same time, other values", 3, now, true},
                {"the same values, an older time", 3, now - 3600, false}};
  for (const auto& w : writes) {
    out->publish(w.stamp, *pair(w.status, 1.0), 5s);
    // Matching the time as well as the values is what tells the fourth row from the third, as both
    // have status 3.
    const auto arrived = [&](const auto& e) { return hasPair(e, w.status, 1.0, w.stamp); };
    EXPECT_TRUE(byPoll.waitFor(arrived)) << w.what << ", by poll";
    // The fourth row is awaited from the poller alone, which compares times too; waiting for the
    // monitor there would only run into the time-out.
    if (w.notified) {
      EXPECT_TRUE(byMonitor.waitFor(arrived)) << w.what << ", by monitor";
    }
  }
}

TEST_F(BindingAgainstServer, ValueOfBadQualityIsRefusedByTheMonitorAsByThePoller) {
  const std::string uri = "opc.ps://" + server_->authority() + "/test?ns=1;s=Boolean.13";
  using FlagSubscriber = std::unique_ptr<vantor::corla::ps::Subscriber<opcuatest::Flag>>;
  FlagSubscriber monitored(generated_opcua_Subscriber_opcuatest_Flag(uri, {}, kMonitor, corla_));
  FlagSubscriber polled(generated_opcua_Subscriber_opcuatest_Flag(uri, {}, pollEvery(100), corla_));
  Events<opcuatest::Flag> byMonitor(*monitored);
  Events<opcuatest::Flag> byPoll(*polled);
  // Both subscribers must be alive before the bad value is written, so that the later NOT_ALIVE is
  // a change caused by that write.
  const auto aliveWithData = [](const auto& e) { return !e.empty() && e.back().valid && e.back().state == ALIVE; };
  ASSERT_TRUE(byMonitor.waitFor(aliveWithData));
  ASSERT_TRUE(byPoll.waitFor(aliveWithData));

  // A stale true whose source has no communication, as a gateway reports it.
  const auto node = vantor::corla::opcua::detail::getNodeIds(uri);
  UA_Boolean stale = true;
  // Written through the client, where a value and a bad status can be sent together in one
  // UA_WriteValue.
  UA_WriteValue write;
  UA_WriteValue_init(&write);
  // A shallow copy: the identifier's text still belongs to node, which must outlive the write, and
  // write itself must not be cleared.
  write.nodeId = **node.front();
  write.attributeId = UA_ATTRIBUTEID_VALUE;
  // The variant only points at stale, which therefore has to stay in scope until the answer has
  // arrived.
  UA_Variant_setScalar(&write.value.value, &stale, &UA_TYPES[UA_TYPES_BOOLEAN]);
  write.value.hasValue = true;
  write.value.status = 0x80310000U;  // BadNoCommunication
  write.value.hasStatus = true;
  auto answer = corla_->getClient(server_->endpoint(), {})
                    ->writeValuesAsync(&write, 1, std::chrono::steady_clock::now() + 5s)
                    .get();
  // A write can fail at two levels: the service as a whole, or the single node in results[0]. Both
  // must be good, or the subscribers would have nothing to react to.
  ASSERT_EQ(answer->responseHeader.serviceResult, UA_STATUSCODE_GOOD);
  ASSERT_EQ(answer->resultsSize, 1u);
  ASSERT_EQ(answer->results[0], UA_STATUSCODE_GOOD);

  // back() needs no check for emptiness here, because the assertions above have already seen an
  // event from each subscriber.
  const auto notAlive = [](const auto& e) { return e.back().state == NOT_ALIVE; };
  EXPECT_TRUE(byPoll.waitFor(notAlive)) << "by poll";
  EXPECT_TRUE(byMonitor.waitFor(notAlive)) << "by monitor";
  // Goes through the whole history, including the events before the write, so it also relies on
  // the node having started out false.
  for (const auto& e : byMonitor.all()) EXPECT_FALSE(e.valid && e.data->getRaised()) << "the stale value was taken";
}

TEST_F(BindingAgainstServer, NodeOfAnotherTypeThanItsMemberIsLoggedAndNeverAlive) {
  // The status member (Int32) on a Double node, read by poll and by reads that changes trigger.
  const std::string polledUri = "opc.ps://" + server_->authority() + "/test?ns=1;s=Double.13&ns=1;s=Double.14";
  const std::string monitoredUri = "opc.ps://" + server_->authority() + "/test?ns=1;s=Double.15&ns=1;s=Double.16";
  // Created before the subscribers, so that an error logged by their very first read is captured.
  LogCapture log;
  auto polled = subscriber(polledUri, pollEvery(100));
  auto monitored = subscriber(monitoredUri, kMonitor);
  Events<opcuatest::Pair> byPoll(*polled);
  Events<opcuatest::Pair> byMonitor(*monitored);
  // The refusal names the member and both types. The two subscribers use different nodes so that
  // each log line can be traced to the one that wrote it.
  const std::string refusal =
      ": Can't set sample value from OpcUa value: ::opcuatest::Pair.status: a Double, "
      "expected a Int32";
  EXPECT_TRUE(log.waitFor(log4cplus::ERROR_LOG_LEVEL,
                          "Msg:OpcUaSubscriber for nodes ns=1;s=Double.13 ns=1;s=Double.14" + refusal));
  EXPECT_TRUE(log.waitFor(log4cplus::ERROR_LOG_LEVEL,
                          "Msg:OpcUaSubscriber for nodes ns=1;s=Double.15 ns=1;s=Double.16" + refusal));
  // Three more poll periods in which a wrong event could still turn up after the error was logged.
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(byPoll.all().empty());
  EXPECT_TRUE(byMonitor.all().empty());
}

TEST_F(BindingAgainstServer, MonitoredNodeThatDoesNotExistIsNeverAlive) {
  const std::string uri = "opc.ps://" + server_->authority() + "/test?ns=1;s=NoSuchNode";
  LogCapture log;
  std::unique_ptr<vantor::corla::ps::Subscriber<opcuatest::Flag>> in(
      generated_opcua_Subscriber_opcuatest_Flag(uri, {}, kMonitor, corla_));
  Events<opcuatest::Flag> events(*in);
  // Waiting for the log line first proves that the server has answered; without it, the empty
  // event list below could just mean that nothing had happened yet.
  EXPECT_TRUE(log.waitFor(log4cplus::ERROR_LOG_LEVEL,
                          "Msg:OpcUaSubscriber for nodes ns=1;s=NoSuchNode: cannot monitor node ns=1;s=NoSuchNode: "
                          "BadNodeIdUnknown"));
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(events.all().empty()) << "an event for a node that is not there";
}

TEST_F(BindingAgainstServer, NotifierThatThrowsIsNeitherAConversionFailureNorAnotherEvent) {
  const std::string uri = "opc.ps://" + server_->authority() + "/test?ns=1;s=Boolean.14";
  std::unique_ptr<vantor::corla::ps::Subscriber<opcuatest::Flag>> in(
      generated_opcua_Subscriber_opcuatest_Flag(uri, {}, kMonitor, corla_));
  LogCapture log;
  // Atomic because the callback may run on another thread than the test. It is declared before the
  // subscription that uses it, and so outlives it.
  std::atomic<int> calls{0};
  // The callback is wrapped in NotifierCallback explicitly to choose the form that receives only
  // the subscriber and no event.
  auto subscription =
      in->subscribeAsync({}, vantor::corla::ps::Subscriber<opcuatest::Flag>::NotifierCallback([&](auto&) {
                           ++calls;
                           throw std::logic_error("the application's own fault");
                         }));
  // The node's value when it is first monitored.
  EXPECT_TRUE(log.waitFor(log4cplus::ERROR_LOG_LEVEL,
                          "Msg:OpcUaSubscriber for nodes ns=1;s=Boolean.14: callback failed: the application's own "
                          "fault"));
  std::this_thread::sleep_for(300ms);
  // Exactly one call: the exception must not lead to a second event for the same value.
  EXPECT_EQ(calls, 1);
  // The exception is a std::logic_error from the callback and must not be logged as if the value
  // itself had been unsuitable.
  EXPECT_TRUE(log.linesStartingWith(log4cplus::ERROR_LOG_LEVEL, "Can't set sample value").empty());
  subscription->close();
}

TEST_F(BindingAgainstServer, SourceTimeOutsideWhatTheServerHoldsIsRefusedBeforeWriting) {
  const std::string uri = pairUri(15);
  auto out = publisher(uri);
  auto in = subscriber(uri, pollEvery(50));
  Events<opcuatest::Pair> events(*in);
  // UA_DateTime counts 100-ns steps from 1601, which is 11644473600 s before 1970, so -11644473601
  // would come out negative. 253402300800 is one second past the last time accepted below, and
  // 1e300 is far beyond any 64-bit count.
  const double stamps[] = {std::nan(""), HUGE_VAL, -HUGE_VAL, 1e300, -11644473601.0, 253402300800.0};
  for (const double stamp : stamps) {
    try {
      out->publish(stamp, *pair(66, 6.0), 5s);
      // ADD_FAILURE records the failure and lets the loop go on to the remaining times, where FAIL
      // would end the test.
      ADD_FAILURE() << stamp << " was taken";
    } catch (const vantor::corla::CorlaException& e) {
      // The message is checked so that some other CorlaException, such as a failed write, does not
      // pass for a refused time.
      EXPECT_NE(std::string(e.what()).find("source timestamp"), std::string::npos) << e.what();
    }
  }
  // The edges themselves are times.
  out->publish(-11644473600.0 + 1, *pair(67, 6.0), 5s);
  // Only this record is awaited: the poller may miss 67, which can be overwritten within one 50 ms
  // period.
  out->publish(253402300799.0, *pair(68, 6.0), 5s);
  EXPECT_TRUE(
      events.waitFor([](const auto& e) { return !e.empty() && e.back().valid && e.back().data->getStatus() == 68; }));
  for (const auto& e : events.all())
    EXPECT_FALSE(e.valid && e.data->getStatus() == 66) << "a refused record was written";
}

TEST_F(BindingAgainstServer, ReadThatTimesOutReportsTheSourceNotAliveAndReadsOn) {
  LogCapture log;
  // The second node answers after 1500 ms; the period (and read time-out) is 300 ms.
  const std::string uri = "opc.ps://" + server_->authority() + "/test?ns=1;s=Int32.7&ns=1;s=Slow";
  // With a time-out of 300 ms against an answer after 1500 ms, no read of this subscriber can
  // succeed.
  auto in = subscriber(uri, pollEvery(300));
  Events<opcuatest::Pair> events(*in);
  EXPECT_TRUE(log.waitFor(log4cplus::WARN_LOG_LEVEL,
                          "Msg:OpcUaSubscriber for nodes ns=1;s=Int32.7 ns=1;s=Slow: read timed out"));
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(events.all().empty()) << "nothing was ever alive";
  // An ordinary subscriber of the same server is not held up by the slow one.
  auto fast = subscriber(pairUri(7), pollEvery(300));
  Events<opcuatest::Pair> fastEvents(*fast);
  // The limit of 2 s is what shows that the slow reads do not hold this subscriber up. It is an
  // assertion because the waits below call back() on these events.
  ASSERT_TRUE(fastEvents.waitFor([](const auto& e) { return !e.empty() && e.back().valid; }, 2s));

  // A source that was alive and stops answering is reported not alive, and alive again after.
  server_->pause();
  // The results are kept and checked only after resume(). An assertion here would leave the test
  // with the shared server still stopped, and the tests after it would fail too.
  const bool timedOut = log.waitFor(log4cplus::WARN_LOG_LEVEL,
                                    "Msg:OpcUaSubscriber for nodes ns=1;s=Int32.7 ns=1;s=Double.7: read timed out");
  const bool notAlive = fastEvents.waitFor([](const auto& e) { return e.back().state == NOT_ALIVE; }, 2s);
  server_->resume();
  EXPECT_TRUE(timedOut);
  EXPECT_TRUE(notAlive);
  EXPECT_TRUE(fastEvents.waitFor([](const auto& e) { return e.back().valid && e.back().state == ALIVE; }));
}

TEST_F(BindingAgainstServer, PublishWithZeroTimeOutReturnsAtOnceAndIsWritten) {
  auto out = publisher(pairUri(8));
  auto in = subscriber(pairUri(8), pollEvery(50));
  Events<opcuatest::Pair> events(*in);
  // With a time-out of zero no result is reported to the caller, so the poller is used to see that
  // the record arrived.
  out->publish(*pair(88, 8.0), 0ms);
  EXPECT_TRUE(
      events.waitFor([](const auto& e) { return !e.empty() && e.back().valid && e.back().data->getStatus() == 88; }));
  // Zero is the smallest time-out accepted; a negative one is refused with an exception.
  EXPECT_THROW(out->publish(*pair(1, 1.0), -1ms), vantor::corla::CorlaException);
  // A huge time-out neither overflows nor expires.
  out->publish(*pair(89, 8.0), std::chrono::milliseconds::max());
}

TEST_F(BindingAgainstServer, CallbackThatPublishesOnTheSameEndpointDoesNotTimeOut) {
  auto out = publisher(pairUri(9));
  // The echo goes to slot 10 while the subscriber watches slot 9, so the callback does not trigger
  // itself.
  auto echo = publisher(pairUri(10));
  auto in = subscriber(pairUri(9), kMonitor);
  std::atomic<int> echoed{0};
  std::atomic<int> failed{0};
  auto subscription = in->subscribeAsync({}, vantor::corla::ps::Subscriber<opcuatest::Pair>::EventCallback(
                                                 [&](vantor::corla::ps::Subscriber<opcuatest::Pair>&,
                                                     const vantor::corla::ps::DataEvent<opcuatest::Pair>& e) {
                                                   // Skips events without data and the value the node
                                                   // held before the test, and reacts only to the
                                                   // record marked 99.
                                                   if (!e.hasValidData() || e.getData()->getStatus() != 99) return;
                                                   try {
                                                     // Waits for the server's answer inside the callback.
                                                     // If callbacks ran on the thread that receives the
                                                     // answers, this could only end by the 2 s time-out.
                                                     echo->publish(*e.getData(), 2s);
                                                     ++echoed;
                                                   } catch (...) {
                                                     // Counted rather than thrown, so that the test
                                                     // thread can tell a failed echo from one that never
                                                     // ran.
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
    // Lets only the first call close the subscriber; further events may already be under way, and
    // calls is therefore checked with at least 1.
    std::atomic<bool> closing{false};
    auto subscription = in->subscribeAsync({}, vantor::corla::ps::Subscriber<opcuatest::Pair>::EventCallback(
                                                   [&](vantor::corla::ps::Subscriber<opcuatest::Pair>&,
                                                       const vantor::corla::ps::DataEvent<opcuatest::Pair>&) {
                                                     if (!closing.exchange(true)) in->close();
                                                     ++calls;  // after the close, which the test then checks
                                                   }));
    // The status is 100 plus the calls made so far. The node's existing value may already have set
    // off the callback, in which case publishing changes nothing for the test.
    out->publish(*pair(calls + 100, 1.0), 5s);
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (calls == 0 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
    EXPECT_GE(calls, 1);
    // Shows that a close made from inside the callback really took effect.
    EXPECT_THROW(in->read(0), vantor::corla::IllegalStateException);
    // Closing the subscription after its subscriber must be harmless.
    subscription->close();
  }
}

// Uses a server of its own, because killing the shared one would disturb the other tests.
TEST(BindingServerRestart, NotAliveWhileTheServerIsGoneAliveAgainAfter) {
  NodeOpcUaServer server;
  auto corla = std::make_shared<OpcUaCorla>();
  const std::string uri = "opc.ps://" + server.authority() + "/test?ns=1;s=Int32.0&ns=1;s=Double.0";
  for (const auto& properties : {pollEvery(200), kMonitor}) {
    Subscriber in(generated_opcua_Subscriber_opcuatest_Pair(uri, {}, properties, corla));
    Events<opcuatest::Pair> events(*in);
    ASSERT_TRUE(events.waitFor([](const auto& e) { return !e.empty() && e.back().valid; }));
    // Ends the process at once, with no orderly closing of sessions, so the subscriber has to
    // notice the loss by itself.
    server.kill();
    ASSERT_TRUE(events.waitFor([](const auto& e) { return e.back().state == NOT_ALIVE; }, 15s));
    // Comes back on the same port, so the uri stays valid for this subscriber and for the second
    // round.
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

  // At least one session must have been closed, or the rest of the test would prove nothing about
  // recovery.
  ASSERT_GE(server.closeSessions(), 1);
  // A new status, so that the record seen afterwards cannot be the one from before the sessions
  // were closed.
  sample->setStatus(2);
  const auto until = std::chrono::steady_clock::now() + 15s;
  bool published = false;
  // The same publisher object is tried again until a write succeeds, for up to 15 s; it is not
  // built anew, since it has to recover by itself.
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
