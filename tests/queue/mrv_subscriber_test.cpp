// The most-recent-value store.

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <thread>
#include <utility>

#include "Reading.hpp"
#include "corla/CorlaException.hpp"
#include "corla/ps/queue/MapMrvSubscriber.hpp"

using namespace queue_test;
using namespace std::chrono_literals;
using vantor::corla::ps::queue::MapMrvSubscriber;

namespace {

// A set makes the comparison independent of the order in which the instances are returned.
std::set<std::pair<int, double>> contents(const std::vector<std::shared_ptr<Reading>>& entities) {
  std::set<std::pair<int, double>> result;
  for (const auto& entity : entities) result.emplace(entity->getChannel(), entity->getValue());
  return result;
}

}  // namespace

TEST(MostRecentValue, RetainsTheLatestSampleOfEachInstance) {
  MapMrvSubscriber<Reading, ReadingImpl> keyless;
  EXPECT_TRUE(keyless.readMostRecent(0ms).empty());
  // The channels differ, but without a key they do not separate instances, so each sample replaces
  // the one before.
  for (int i = 1; i <= 3; ++i) keyless.newData(std::make_unique<ReadingImpl>(i, i * 1.0));
  EXPECT_EQ(contents(keyless.readMostRecent(0ms)), (std::set<std::pair<int, double>>{{3, 3.0}}))
      << "a keyless type is a single instance";

  MapMrvSubscriber<Reading, KeyedReadingImpl> keyed;
  keyed.newData(std::make_unique<KeyedReadingImpl>(1, 1.0));
  keyed.newData(std::make_unique<KeyedReadingImpl>(2, 2.0));
  // Replaces 1.0 on channel 1 and leaves channel 2 alone.
  keyed.newData(std::make_unique<KeyedReadingImpl>(1, 3.0));
  EXPECT_EQ(contents(keyed.readMostRecent(0ms)), (std::set<std::pair<int, double>>{{1, 3.0}, {2, 2.0}}));
}

// The timeout is a fixed sleep and not a limit on waiting for data: a sample is there from the
// start, yet the call lasts 500 ms and returns the 2.0 that arrived about 10 ms into it.
TEST(MostRecentValue, ReadsAfterSleepingForTheWholeTimeout) {
  MapMrvSubscriber<Reading, ReadingImpl> subscriber;
  subscriber.newData(std::make_unique<ReadingImpl>(0, 1.0));
  std::thread producer([&] {
    std::this_thread::sleep_for(10ms);
    subscriber.newData(std::make_unique<ReadingImpl>(0, 2.0));
  });
  const auto start = std::chrono::steady_clock::now();
  auto latest = subscriber.readMostRecent(500ms);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 500ms);
  // Joined before the ASSERT, which leaves the test on failure: destroying a thread that is still
  // joinable terminates the process.
  producer.join();
  ASSERT_EQ(latest.size(), 1u);
  EXPECT_EQ(latest[0]->getValue(), 2.0);
}

TEST(MostRecentValue, RefusesNegativeTimeoutAndUseAfterClose) {
  MapMrvSubscriber<Reading, ReadingImpl> subscriber;
  try {
    subscriber.readMostRecent(-1ms);
    FAIL();
  } catch (const vantor::corla::CorlaException& e) {
    // Both checks compare the whole message, so a change of wording in the subscriber has to be
    // made here too.
    EXPECT_STREQ(e.what(), "negative timeout given to Mrv subscriber readMostRecent");
  }
  subscriber.close();
  try {
    subscriber.readMostRecent(0ms);
    FAIL();
  } catch (const vantor::corla::IllegalStateException& e) {
    EXPECT_STREQ(e.what(), "RuxMrvSubscriber already closed");
  }
}
