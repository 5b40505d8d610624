/*
 * Checks the util helpers on fixed inputs: hashing, property parsing, time conversion,
 * identifiers, hex output and the reply time taken from a QoS list. The last test covers
 * endThread, once in a child process where a thread ends itself, and once here where another
 * thread ends it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <thread>

#include "vantor/corla/Corla.hpp"
#include "vantor/corla/util/ThreadEnd.hpp"
#include "vantor/corla/util/util.hpp"

using namespace vantor::corla;

TEST(Util, TopicNameHashIsStableFnv1a) {
  // Hashing no bytes leaves the 32-bit FNV-1a offset basis unchanged.
  EXPECT_EQ(util::topicNameHash(""), 2166136261u);
  EXPECT_EQ(util::topicNameHash("a"), 0xe40c292cu);
  EXPECT_NE(util::topicNameHash("/AzrotSv"), util::topicNameHash("/DsdSv"));
}

TEST(Util, PropertiesWithDefaultsAndBadValues) {
  Corla::Properties p{{"n", "42"},   {"neg", "-7"}, {"bad", "4x"}, {"empty", ""},
                      {"t", "TRUE"}, {"f", "0"},    {"b", "maybe"}};
  EXPECT_EQ(util::getLongProperty(p, "n", 0), 42);
  EXPECT_EQ(util::getLongProperty(p, "neg", 0), -7);
  EXPECT_EQ(util::getLongProperty(p, "absent", 5), 5);
  // Trailing characters spoil the whole value, so "4x" is not read as 4. An empty value raises as
  // well; the default is for absent names.
  EXPECT_THROW(util::getLongProperty(p, "bad", 0), std::runtime_error);
  EXPECT_THROW(util::getLongProperty(p, "empty", 0), std::runtime_error);
  EXPECT_TRUE(util::getBoolProperty(p, "t", false));
  EXPECT_FALSE(util::getBoolProperty(p, "f", true));
  EXPECT_TRUE(util::getBoolProperty(p, "absent", true));
  EXPECT_THROW(util::getBoolProperty(p, "b", false), std::runtime_error);
}

TEST(Util, TimeConversionsRoundToNearestMillisecond) {
  // 1.2345 s is 1234.5 ms, and the half goes up to 1235; 1234.4 ms goes down.
  EXPECT_EQ(util::timestampFromDouble(1.2345), 1235);
  EXPECT_EQ(util::timestampFromDouble(1.2344), 1234);
  EXPECT_DOUBLE_EQ(util::timestampToDouble(1500), 1.5);
  long now = util::currentTimeMillis();
  EXPECT_GT(now, 1700000000000L);
}

TEST(Util, UuidsAreUniqueVersion4) {
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    std::string id = util::newUUID();
    ASSERT_EQ(id.size(), 36u);
    // Index 14 opens the third group (8 digits, dash, 4 digits, dash), where a UUID keeps its
    // version.
    EXPECT_EQ(id[14], '4');
    EXPECT_TRUE(seen.insert(id).second);
  }
}

TEST(Util, HexAndReplyTime) {
  // The length is given because the text starts with a zero byte, at which a plain C string would
  // end.
  EXPECT_EQ(util::hexStr(std::string("\x00\x1f\xff", 3)), "001fff");
  EXPECT_EQ(util::getReplyTimeQoS({}), 2147483647L);
  qos::QoSList list{std::make_shared<qos::ReplyTime>(std::chrono::milliseconds(10)),
                    std::make_shared<qos::Deadline>(std::chrono::milliseconds(99)),
                    std::make_shared<qos::ReplyTime>(std::chrono::milliseconds(250))};
  // The last ReplyTime wins, 250 over 10, and the Deadline between them is ignored.
  EXPECT_EQ(util::getReplyTimeQoS(list), 250);
}

// An owner destroyed by its own thread's work: the thread is handed over and joined later, also
// when the process exits meanwhile; a thread ended by another is joined there and then.
TEST(Util, ThreadEndedFromItselfIsJoinedBeforeTheProcessExits) {
  // A child started afresh: a forked one would lack the logging library's own threads, which its
  // exit waits for.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        auto owned = std::make_shared<std::thread>();
        std::atomic<bool> assigned{false};
        std::atomic<bool> handedOver{false};
        *owned = std::thread([owned, &assigned, &handedOver]() mutable {
          while (!assigned) std::this_thread::yield();
          // Runs on the very thread it is given, which cannot join itself. The wait for `assigned`
          // makes sure that *owned already holds this thread.
          util::endThread(*owned);
          owned.reset();
          handedOver = true;
          // Keeps the thread busy while the main thread is in exit(): the message reaches stderr
          // only if the exit waits for it.
          std::this_thread::sleep_for(std::chrono::milliseconds(200));
          std::fputs("finished its work\n", stderr);
        });
        assigned = true;
        while (!handedOver) std::this_thread::yield();
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "finished its work");

  std::atomic<bool> ran{false};
  std::thread other([&] { ran = true; });
  util::endThread(other);
  // No wait is needed before this check, since endThread has joined the thread.
  EXPECT_TRUE(ran);
  EXPECT_FALSE(other.joinable());
  util::endThread(other);  // nothing to end
}
