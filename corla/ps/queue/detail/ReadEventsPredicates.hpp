#pragma once
// The predicates of readDataEvents: one scans the queued events, the other takes new ones while the
// caller waits.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <vector>

#include "corla/ps/queue/detail/DataEventPredicate.hpp"

namespace vantor::corla::ps::queue::detail {

// Wakes a readDataEvents call once its listener has the count it asked for.
class ReadEventsWakeup {
 public:
  void signal() {
    std::lock_guard<std::mutex> lock(mutex_);
    done_ = true;
    condition_.notify_one();
  }

  void waitUntil(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock<std::mutex> lock(mutex_);
    condition_.wait_until(lock, deadline, [this] { return done_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable condition_;
  bool done_ = false;
};

template <class T, class ST>
class DataEventPredicateReadEvents : public DataEventPredicate<T, ST> {
 public:
  using typename DataEventPredicate<T, ST>::EventPtr;
  using Events = std::vector<std::shared_ptr<DataEvent<T>>>;

  // `count` 0 takes every matching event.
  DataEventPredicateReadEvents(const DataEventFilter<T>& filter, Events& events, std::size_t count,
                               std::atomic<std::size_t>* counter)
      : filter_(filter), events_(events), count_(count), counter_(counter) {}

  int matchAndProcess(const EventPtr& event, PendingDeliveries<T, ST>&) override {
    if (!this->matches(*event, filter_)) return NOT_TAKEN;
    return take(event) ? COUNT_REACHED : TAKEN;
  }

 protected:
  // Appends the event; true once the wanted count is reached.
  bool take(const EventPtr& event) {
    events_.push_back(event);
    return ++*counter_ == count_;
  }

 private:
  const DataEventFilter<T>& filter_;
  Events& events_;
  const std::size_t count_;
  std::atomic<std::size_t>* counter_;
};

template <class T, class ST>
class DataEventPredicateReadEventsListener : public DataEventPredicateReadEvents<T, ST> {
 public:
  using typename DataEventPredicateReadEvents<T, ST>::EventPtr;
  using typename DataEventPredicateReadEvents<T, ST>::Events;

  DataEventPredicateReadEventsListener(const DataEventFilter<T>& filter, Events& events, std::size_t count,
                                       std::atomic<std::size_t>* counter, ReadEventsWakeup& wakeup)
      : DataEventPredicateReadEvents<T, ST>(filter, events, count, counter), wakeup_(wakeup) {}

  int matchAndProcess(const EventPtr& event, PendingDeliveries<T, ST>& deliveries) override {
    int result = DataEventPredicateReadEvents<T, ST>::matchAndProcess(event, deliveries);
    if (result != COUNT_REACHED) return result;
    wakeup_.signal();
    return FINISHED;
  }

 private:
  ReadEventsWakeup& wakeup_;
};

}  // namespace vantor::corla::ps::queue::detail
