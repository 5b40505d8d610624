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
  void signal();
  void waitUntil(std::chrono::steady_clock::time_point deadline);

 private:
  std::mutex mutex_;
  std::condition_variable condition_;
  bool done_ = false;
};

class DataEventPredicateReadEvents : public DataEventPredicate {
 public:
  using Events = std::vector<EventPtr>;

  // `count` 0 takes every matching event.
  DataEventPredicateReadEvents(const EntityOperations& entities, const EventFilter& filter, Events& events,
                               std::size_t count, std::atomic<std::size_t>* counter)
      : entities_(entities), filter_(filter), events_(events), count_(count), counter_(counter) {}

  int matchAndProcess(const EventPtr& event, PendingDeliveries& deliveries) override;

 protected:
  // Appends the event; true once the wanted count is reached.
  bool take(const EventPtr& event);

 private:
  const EntityOperations& entities_;
  const EventFilter& filter_;
  Events& events_;
  const std::size_t count_;
  std::atomic<std::size_t>* counter_;
};

class DataEventPredicateReadEventsListener : public DataEventPredicateReadEvents {
 public:
  DataEventPredicateReadEventsListener(const EntityOperations& entities, const EventFilter& filter, Events& events,
                                       std::size_t count, std::atomic<std::size_t>* counter, ReadEventsWakeup& wakeup)
      : DataEventPredicateReadEvents(entities, filter, events, count, counter), wakeup_(wakeup) {}

  int matchAndProcess(const EventPtr& event, PendingDeliveries& deliveries) override;

 private:
  ReadEventsWakeup& wakeup_;
};

}  // namespace vantor::corla::ps::queue::detail
