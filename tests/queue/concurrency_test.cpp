// Several threads deliver while others read, poll, wait for events and subscribe: every sample is
// consumed exactly once.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "QueueTestSupport.hpp"

using namespace queue_test;
using namespace std::chrono_literals;
using Sub = ps::Subscriber<Reading>;
using Ev = ps::DataEvent<Reading>;

namespace {

// Collects the consumed values from all threads under one mutex. It keeps a vector rather than a
// set, so that a value consumed twice shows up in the final comparison.
class Ledger {
 public:
  void record(double value) {
    std::lock_guard<std::mutex> lock(mutex_);
    values_.push_back(value);
  }
  void recordAll(const std::vector<std::shared_ptr<Reading>>& samples) {
    // The lock is taken in record() for each value; holding it here too would lock a non-recursive
    // mutex twice.
    for (const auto& sample : samples) record(sample->getValue());
  }
  void recordAll(const EventVector& events) {
    for (const auto& event : events) {
      if (event->hasValidData()) record(event->getData()->getValue());
    }
  }
  std::vector<double> sorted() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<double> values = values_;
    std::sort(values.begin(), values.end());
    return values;
  }

 private:
  std::mutex mutex_;
  std::vector<double> values_;
};

}  // namespace

TEST(Concurrency, EverySampleIsConsumedExactlyOnce) {
  constexpr int deliverers = 3;
  constexpr int samplesEach = 3000;
  auto core = makeCore();
  Ledger ledger;
  std::atomic<bool> stop{false};

  // Next samples go to poll, first samples to a listener that comes and goes, not-alive events to a
  // notifier; readers and waiting readDataEvents compete for everything.
  auto polled = core->subscribe(filterOf(ps::ALIVE, {ps::NEXT_SAMPLE}),
                                [&](Sub&, const Ev& e) { ledger.record(e.getData()->getValue()); });
  // This kind of callback gets the subscriber but no event, so it has to fetch the not-alive
  // events itself.
  auto notifier = core->subscribeAsync(filterOf(ps::NOT_ALIVE), [](Sub& s) {
    EventVector events;
    s.readDataEvents(filterOf(ps::NOT_ALIVE), events, 0, 0ms);
  });

  std::vector<std::thread> threads;
  threads.emplace_back([&] {
    while (!stop) ledger.recordAll(core->read(3));
  });
  threads.emplace_back([&] {
    while (!stop) {
      EventVector events;
      core->readDataEvents(filterOf(), events, 2, 2ms);
      ledger.recordAll(events);
    }
  });
  threads.emplace_back([&] {
    while (!stop) core->poll(4, 3ms);
  });
  threads.emplace_back([&] {
    while (!stop) {
      auto listener = core->subscribeAsync(filterOf(ps::ALIVE, {ps::FIRST_SAMPLE}), [&](Sub& s, const Ev& e) {
        ledger.record(e.getData()->getValue());
        // Also reads from inside the callback, so that taking a sample while being notified is
        // part of the contest.
        ledger.recordAll(s.read(1));
      });
      std::this_thread::sleep_for(1ms);
    }
  });

  std::vector<std::thread> producers;
  std::vector<double> expected;
  for (int t = 0; t < deliverers; ++t) {
    // Each deliverer has its own range, as samplesEach is below 100000: deliverer 2 sends 200000
    // to 202999. Whole numbers of this size are exact in a double, so the values can be compared
    // with ==.
    for (int i = 0; i < samplesEach; ++i) expected.push_back(t * 100000.0 + i);
    producers.emplace_back([&, t] {
      for (int i = 0; i < samplesEach; ++i) {
        deliver(*core, t * 100000.0 + i);
        // After a not-alive report the next sample is a FIRST_SAMPLE again, which gives the
        // listener more than one chance to be called.
        if (i % 50 == 0) deliverNotAlive(*core);
      }
    });
  }
  // The order matters: consumers run until all is delivered, then they stop, and only then does
  // read(0) collect what is left.
  for (auto& producer : producers) producer.join();
  stop = true;
  for (auto& thread : threads) thread.join();
  ledger.recordAll(core->read(0));

  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(ledger.sorted(), expected);
}
