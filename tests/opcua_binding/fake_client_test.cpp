// The binding over a test double of the client: the answers and events a real server does not give
// on demand.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>

#include "Events.hpp"
#include "FakeClient.hpp"
#include "LogCapture.hpp"
#include "corla/CorlaException.hpp"
#include "opcuatest/opcua/OpcuatestOpcUaEntities.hpp"
#include "vantor/corla/util/util.hpp"

using namespace std::chrono_literals;
using namespace opcua_binding_test;
using vantor::corla::Corla;
using vantor::corla::ps::ALIVE;
using vantor::corla::ps::NOT_ALIVE;

namespace {

// One node for each field of the record: three for Counts, two for Pair. A different number makes
// the factory throw, as BadUrisAndPropertiesFailTheFactory checks.
const std::string kCounts = "opc.ps://fake:1/x?ns=1;s=a&ns=1;s=b&ns=1;s=c";
const std::string kPair = "opc.ps://fake:1/x?ns=1;s=a&ns=1;s=b";
const Corla::Properties kPoll{{"opc.ps.usePollSubscriber", "1"}, {"opc.ps.pollingPeriodMs", "50"}};
constexpr UA_DateTime kSecond = 10000000;

// Turns Unix milliseconds into a UA_DateTime, which counts 100 ns steps from 1601. One millisecond
// is 10000 steps, so 1500 ms becomes the Unix epoch plus 15000000.
UA_DateTime dateTimeNow() {
  return UA_DATETIME_UNIX_EPOCH + static_cast<UA_DateTime>(vantor::corla::util::currentTimeMillis()) * 10000;
}

// googletest builds a new fixture for each test, so answers, read counts and connection state set
// on the fake in one test do not reach the next.
class FakeClientTest : public ::testing::Test {
 protected:
  // Takes ownership of the raw pointer the generated factory returns. Tests choose polling through
  // kPoll; without usePollSubscriber the subscriber works from monitored items.
  std::unique_ptr<vantor::corla::ps::Subscriber<opcuatest::Counts>> counts(
      const Corla::Properties& properties, const vantor::corla::qos::QoSList& qos = {}) {
    return std::unique_ptr<vantor::corla::ps::Subscriber<opcuatest::Counts>>(
        generated_opcua_Subscriber_opcuatest_Counts(kCounts, qos, properties, corla_));
  }
  std::shared_ptr<FakeCorla> corla_ = std::make_shared<FakeCorla>();
  // Refers into the object corla_ owns, so it must stay declared after corla_: members are
  // initialised in the order of their declaration.
  FakeClient& client_ = *corla_->client;
};

}  // namespace

TEST_F(FakeClientTest, ReadWithFewerResultsThanNodesIsLoggedAndReportsNotAlive) {
  // Declared before the subscriber, so it is destroyed after it and still takes what the
  // subscriber logs while going away.
  LogCapture log;
  const UA_DateTime stamp = dateTimeNow();
  // The function is handed the number of nodes asked for. Using n gives a complete answer of three
  // values; the fixed 2 further down leaves one missing.
  client_.answerReads([&](std::size_t n) { return int32Answer(n, 5, stamp); });
  auto in = counts(kPoll);
  Events<opcuatest::Counts> events(*in);
  ASSERT_TRUE(events.waitFor([](const auto& e) { return !e.empty() && e.back().valid; }));
  client_.answerReads([&](std::size_t) { return int32Answer(2, 5, stamp); });
  EXPECT_TRUE(
      log.waitFor(log4cplus::ERROR_LOG_LEVEL,
                  "Msg:OpcUaSubscriber for nodes ns=1;s=a ns=1;s=b ns=1;s=c: read returned 2 values, expected 3"));
  // back() needs no check for emptiness here, because the wait above has already seen a valid
  // event.
  ASSERT_TRUE(events.waitFor([](const auto& e) { return e.back().state == NOT_ALIVE; }));

  // The source comes back with the very same values and time: delivered again, alive again.
  client_.answerReads([&](std::size_t n) { return int32Answer(n, 5, stamp); });
  EXPECT_TRUE(events.waitFor([](const auto& e) { return e.back().valid && e.back().state == ALIVE; }));
}

TEST_F(FakeClientTest, ValuesWithoutSourceTimeAreStampedOnArrivalAndDeliveredOncePerChange) {
  // With a latency of 10 s, a sample stamped "no time" (1601 or 0) would be dropped.
  vantor::corla::qos::QoSList qos{std::make_shared<vantor::corla::qos::Latency>(10s)};
  // Atomic because the test changes it while polls are reading it through the lambda's reference.
  std::atomic<int> value{1};
  // The last argument is the source time; 0 means the values come without one.
  client_.answerReads([&](std::size_t n) { return int32Answer(n, value, 0); });
  auto in = counts(kPoll, qos);
  Events<opcuatest::Counts> events(*in);
  ASSERT_TRUE(events.waitFor([](const auto& e) { return !e.empty(); }));
  const auto first = events.all().front();
  EXPECT_TRUE(first.valid);
  // Both sides are seconds since 1970. A value left without a time would lie centuries or decades
  // off, so five seconds of tolerance for a slow machine cost nothing.
  EXPECT_NEAR(first.sourceTimestamp, vantor::corla::util::currentTimeMillis() / 1000.0, 5.0);
  // About six polling periods of 50 ms, each reading the same value again. A subscriber that did
  // not compare with the last delivery would have produced more events by now.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(events.all().size(), 1u) << "unchanged values came again";
  value = 2;
  EXPECT_TRUE(events.waitFor([](const auto& e) { return e.size() == 2 && e.back().data->getFirst() == 2; }));
}

TEST_F(FakeClientTest, BurstOfChangesOfARecordOfSeveralNodesCostsFewReadsWithTheirOwnTimeOut) {
  client_.answerReads([&](std::size_t n) { return int32Answer(n, 7, dateTimeNow()); });
  auto in = counts({{"opc.ps.pollingPeriodMs", "50"}});
  Events<opcuatest::Counts> events(*in);
  // One monitored item per node, so each notifyAll below makes three changes and ten rounds make
  // 30.
  ASSERT_EQ(client_.monitoredItems(), 3u);
  // Carries no value at all: a change merely triggers a read, and the 7 that gets delivered comes
  // from the read's answer.
  UA_DataValue change;
  UA_DataValue_init(&change);
  constexpr int kRounds = 10;
  for (int round = 0; round < kRounds; ++round) client_.notifyAll(change);
  ASSERT_TRUE(events.waitFor([](const auto& e) { return !e.empty(); }));
  // Leaves time for reads still pending after the first event, so that the upper limit is checked
  // against the whole burst.
  std::this_thread::sleep_for(100ms);
  // Changes within a millisecond of each other are read once; a transport thread woken late on a
  // busy machine may split the burst, never into a read per change.
  EXPECT_GE(client_.reads(), 1);
  EXPECT_LE(client_.reads(), kRounds / 2) << "30 changes, " << client_.reads() << " reads";
  // The period is 50 ms here, so a time-out derived from it would stay far below this limit.
  EXPECT_GT(client_.lastReadTimeout(), 900ms) << "triggered reads time out after 1000 ms whatever the period";
}

TEST_F(FakeClientTest, LostConnectionIsNotAliveForTheQueuedSubscriberOnly) {
  client_.answerReads([&](std::size_t n) { return int32Answer(n, 7, dateTimeNow()); });
  // Neither subscriber asks for polling, so both wait for a change before they read.
  auto in = counts({});
  std::unique_ptr<vantor::corla::ps::MrvSubscriber<opcuatest::Counts>> latest(
      generated_opcua_MrvSubscriber_opcuatest_Counts(kCounts, {}, {}, corla_));
  Events<opcuatest::Counts> events(*in);
  UA_DataValue change;
  UA_DataValue_init(&change);
  client_.notifyAll(change);
  ASSERT_TRUE(events.waitFor([](const auto& e) { return !e.empty(); }));
  // There is no event to wait for on this kind of subscriber, so it is asked every 5 ms, for at
  // most 5 s. It must hold a record before the connection drops, or the check after the loss would
  // prove nothing.
  const auto until = std::chrono::steady_clock::now() + 5s;
  while (latest->readMostRecent(0ms).empty() && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_EQ(latest->readMostRecent(0ms).size(), 1u) << "the most-recent-value subscriber read nothing";

  client_.setConnected(false);
  EXPECT_TRUE(events.waitFor([](const auto& e) { return e.back().state == NOT_ALIVE; }));
  // The most-recent-value subscriber does not watch the connection: it keeps what it held.
  const auto held = latest->readMostRecent(0ms);
  // Stops the test on an empty result, since front() below needs an element.
  ASSERT_EQ(held.size(), 1u);
  EXPECT_EQ(held.front()->getFirst(), 7);
}

TEST_F(FakeClientTest, RepeatedFailuresAreLoggedAFewTimesASecondWithTheCountLeftOut) {
  LogCapture log;
  // Two values for three nodes make every read fail in the same way, which gives the limiter
  // identical lines to hold back.
  client_.answerReads([&](std::size_t) { return int32Answer(2, 5, dateTimeNow()); });
  auto in = counts({{"opc.ps.usePollSubscriber", "1"}, {"opc.ps.pollingPeriodMs", "1"}});
  std::this_thread::sleep_for(1500ms);
  // Closed before lines and reads are counted, so that the two numbers are compared after the
  // polling has been ended.
  in->close();
  const auto lines = log.linesStartingWith(
      log4cplus::ERROR_LOG_LEVEL,
      "Msg:OpcUaSubscriber for nodes ns=1;s=a ns=1;s=b ns=1;s=c: read returned 2 values, expected 3");
  // Guards the limit below: with only a few failures, few lines would show nothing about
  // suppression.
  ASSERT_GT(client_.reads(), 100) << "too few failed reads to tell";
  // 30 lines in 1.5 s are 20 a second at most, while a period of 1 ms lets failures come far
  // faster.
  EXPECT_LE(lines.size(), 30u) << client_.reads() << " failed reads";
  // The count is appended to the usual text, which is why the lines were gathered by prefix and
  // not by exact match.
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
    return line.find(" similar lines suppressed)") != line.npos;
  })) << "no line tells how many were left out";
}

TEST_F(FakeClientTest, TwoThreadsClosingOneSubscriberAtOnceCloseItOnce) {
  // The one that loses the race is told so, as a second close is.
  const auto race = [](const std::function<void()>& close) {
    // Shared by both closers, hence atomic. After the join closed and refused are final, and a
    // correct round leaves exactly one of each.
    std::atomic<int> ready{0};
    std::atomic<int> closed{0};
    std::atomic<int> refused{0};
    const auto closer = [&] {
      // A spinning barrier: each thread reports in and then burns time until the other has too.
      // Sleeping or blocking here would spread the two calls and make the race rarer.
      ++ready;
      while (ready < 2) {
      }
      // Only IllegalStateException counts as being refused. Anything else thrown on the second
      // thread would end the whole program.
      try {
        close();
        ++closed;
      } catch (const vantor::corla::IllegalStateException&) {
        ++refused;
      }
    };
    std::thread other(closer);
    closer();
    other.join();
    return closed == 1 && refused == 1;
  };
  // One attempt can easily miss the overlap, so it is repeated with new subscribers each round,
  // for a subscriber can be closed only once.
  for (int round = 0; round < 100; ++round) {
    auto in = counts({});
    ASSERT_TRUE(race([&] { in->close(); })) << "queued subscriber, round " << round;
    std::unique_ptr<vantor::corla::ps::MrvSubscriber<opcuatest::Counts>> latest(
        generated_opcua_MrvSubscriber_opcuatest_Counts(kCounts, {}, {}, corla_));
    ASSERT_TRUE(race([&] { latest->close(); })) << "most-recent-value subscriber, round " << round;
  }
}

TEST_F(FakeClientTest, WriteAnswersAreCheckedOnTheCallersThreadOrLoggedWithoutATimeOut) {
  std::unique_ptr<vantor::corla::ps::Publisher<opcuatest::Pair>> out(
      generated_opcua_Publisher_opcuatest_Pair(kPair, {}, {}, corla_));
  auto record = out->createDataEntity();
  // Builds an answer with the given number of results. calloc zeroes them and zero is the good
  // status code. The array must come from the heap, because clearing the response frees it.
  const auto answerWith = [](std::size_t results) {
    UaCpp<UA_WriteResponse> response;
    response->results = static_cast<UA_StatusCode*>(std::calloc(results, sizeof(UA_StatusCode)));
    response->resultsSize = results;
    return response;
  };
  const std::string id = "OpcUaPublisher for nodes ns=1;s=a ns=1;s=b";

  // A short answer: one result for two nodes.
  std::thread answer([&] {
    while (!client_.takeWrite()) std::this_thread::sleep_for(1ms);
    client_.takeWrite()->set_value(answerWith(1));
  });
  // publish blocks this thread until the answer comes, so the answer is given from another one.
  // The exception must nevertheless surface here, in the caller.
  try {
    out->publish(*record, 5s);
    ADD_FAILURE() << "the short answer was taken";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), id + ": write returned 1 results, expected 2 Uri:" + kPair);
  }
  // Joined before the next publish, so that this thread cannot take the write that is meant to
  // stay unanswered.
  answer.join();

  // No answer within the time-out.
  EXPECT_THROW(out->publish(*record, 50ms), vantor::corla::TimeoutException);

  // A zero time-out returns before the answer, which is then only logged.
  LogCapture log;
  out->publish(*record, 0ms);
  // The write is still open after publish has returned; answering it now makes sure the error can
  // reach no caller.
  auto pending = client_.takeWrite();
  auto bad = answerWith(2);
  // Results match nodes by position: index 0 stays good and index 1 belongs to ns=1;s=b, the node
  // the log line must name.
  bad->results[1] = UA_STATUSCODE_BADNODEIDUNKNOWN;
  pending->set_value(std::move(bad));
  EXPECT_TRUE(log.waitFor(log4cplus::ERROR_LOG_LEVEL,
                          id + ": failed to write to node ns=1;s=b: BadNodeIdUnknown Uri:" + kPair));
}

TEST_F(FakeClientTest, EntityStateAndRecordsOfOtherBindingsAreRefused) {
  std::unique_ptr<vantor::corla::ps::Publisher<opcuatest::Pair>> out(
      generated_opcua_Publisher_opcuatest_Pair(kPair, {}, {}, corla_));
  auto record = out->createDataEntity();
  // Made while the publisher is open, to show later that closing the publisher closes its instance
  // publishers too.
  auto instance = out->createInstancePublisher(*record);
  // Implements the Pair interface without being the generated entity, so it compiles as an
  // argument but has no data values to send. The members return dummies, as the record must be
  // refused by its type.
  struct Foreign : opcuatest::Pair {
    std::unique_ptr<opcuatest::Pair> clone() const override { return nullptr; }
    bool keyEquals(const opcuatest::Pair&) const override { return false; }
    std::unique_ptr<opcuatest::Pair> cloneKey() const override { return nullptr; }
    bool hasKey() const override { return false; }
    int getStatus() const override { return 0; }
    void setStatus(int) override {}
    double getTemperature() const override { return 0; }
    void setTemperature(double) override {}
  } foreign;
  try {
    out->publish(foreign, 1s);
    ADD_FAILURE();
  } catch (const vantor::corla::IllegalStateException& e) {
    EXPECT_STREQ(e.what(), "data type for instance or value is incorrect. Not a OpcUa supported type");
  }
  out->close();
  out->close();  // idempotent
  try {
    out->publish(*record, 1s);
    ADD_FAILURE();
  } catch (const vantor::corla::IllegalStateException& e) {
    EXPECT_EQ(std::string(e.what()), "Entity closed. Uri:" + kPair);
  }
  // The instance publisher reports its own closed state, with a message that carries no URI.
  try {
    instance->publish(*record, 1s);
    ADD_FAILURE();
  } catch (const vantor::corla::IllegalStateException& e) {
    EXPECT_STREQ(e.what(), "InstanceOpcUaPublisher closed");
  }
  // As on the other transports, a closed publisher makes no instance publisher.
  try {
    out->createInstancePublisher(*record);
    ADD_FAILURE();
  } catch (const vantor::corla::IllegalStateException& e) {
    EXPECT_EQ(std::string(e.what()), "Entity closed. Uri:" + kPair);
  }

  auto in = counts({});
  in->close();
  // Unlike the publisher above, a subscriber refuses a second close.
  try {
    in->close();
    ADD_FAILURE();
  } catch (const vantor::corla::IllegalStateException& e) {
    EXPECT_EQ(std::string(e.what()), "Entity closed. Uri:" + kCounts);
  }
}

TEST_F(FakeClientTest, BadUrisAndPropertiesFailTheFactory) {
  try {
    generated_opcua_Subscriber_opcuatest_Pair("opc.ps://fake:1/x?ns=1;s=a", {}, {}, corla_);
    ADD_FAILURE();
  } catch (const std::invalid_argument& e) {
    EXPECT_EQ(std::string(e.what()),
              "number of OPC-UA nodes in the URI (1) does not match the number of fields in the data type (2) "
              "Uri:opc.ps://fake:1/x?ns=1;s=a");
  }
  // The scheme is checked too: rux.ps is not the opc.ps this factory takes.
  try {
    generated_opcua_Publisher_opcuatest_Pair("rux.ps://fake:1/x", {}, {}, corla_);
    ADD_FAILURE();
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "URI is not publish/subscribe URI uri:rux.ps://fake:1/x");
  }
  // Values are read as whole numbers in the int range. 2147483648 is one above the largest int and
  // fails, -5 passes, and 01 passes as a number where the word true does not.
  const struct {
    const char* key;
    const char* value;
    bool accepted;
  } cases[] = {{"opc.ps.pollingPeriodMs", "abc", false}, {"opc.ps.pollingPeriodMs", "2147483648", false},
               {"opc.ps.pollingPeriodMs", "-5", true},   {"opc.ps.usePollSubscriber", "true", false},
               {"opc.ps.usePollSubscriber", "", false},  {"opc.ps.usePollSubscriber", "01", true},
               {"opc.ps.usePollSubscriber", "0", true}};
  for (const auto& c : cases) {
    const Corla::Properties properties{{c.key, c.value}};
    if (c.accepted) {
      // The caller owns what the factory returns. An exception in an accepted case is not caught
      // here and fails the test.
      delete generated_opcua_Subscriber_opcuatest_Pair(kPair, {}, properties, corla_);
    } else {
      try {
        generated_opcua_Subscriber_opcuatest_Pair(kPair, {}, properties, corla_);
        ADD_FAILURE() << c.key << "=" << c.value;
      } catch (const std::runtime_error& e) {
        // The message has to repeat both the key and the refused text, so that a wrong setting can
        // be found from it.
        EXPECT_EQ(std::string(e.what()), std::string("invalid value for CORLA property \"") + c.key + "\": " + c.value);
      }
    }
  }
}
