/*
 * Collects matching events for a read until the wanted count is reached; the listener variant then
 * also wakes the waiting caller.
 */
#include "corla/ps/queue/detail/ReadEventsPredicates.hpp"

namespace vantor::corla::ps::queue::detail {

void ReadEventsWakeup::signal() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Stays set, so a signal that comes before waitUntil is not lost.
  done_ = true;
  condition_.notify_one();
}

void ReadEventsWakeup::waitUntil(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock<std::mutex> lock(mutex_);
  condition_.wait_until(lock, deadline, [this] { return done_; });
}

int DataEventPredicateReadEvents::matchAndProcess(const EventPtr& event, PendingDeliveries&) {
  if (!matches(entities_, *event, filter_)) return NOT_TAKEN;
  return take(event) ? COUNT_REACHED : TAKEN;
}

bool DataEventPredicateReadEvents::take(const EventPtr& event) {
  events_.push_back(event);
  // With a count of 2 and the counter at 1, this event gives true; a count of 0 is already passed
  // by the first increment.
  return ++*counter_ == count_;
}

int DataEventPredicateReadEventsListener::matchAndProcess(const EventPtr& event, PendingDeliveries& deliveries) {
  int result = DataEventPredicateReadEvents::matchAndProcess(event, deliveries);
  if (result != COUNT_REACHED) return result;
  wakeup_.signal();
  return FINISHED;
}

}  // namespace vantor::corla::ps::queue::detail
