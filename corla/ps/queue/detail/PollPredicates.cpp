/*
 * Takes events for poll: the scan collects queued ones in a list that poll works off after
 * releasing the queue mutex, while the listener passes new ones to the waiting thread.
 */
#include "corla/ps/queue/detail/PollPredicates.hpp"

namespace vantor::corla::ps::queue::detail {

std::shared_ptr<SyncSubscription> SyncSubscriptionPredicate::firstMatching(const QueuedEvent& event) const {
  for (const auto& entry : subscriptions_) {
    if (matches(entities_, event, entry.second->filter)) return entry.second;
  }
  return nullptr;
}

int DataEventPredicatePoll::matchAndProcess(const EventPtr& event, PendingDeliveries&) {
  auto subscription = firstMatching(*event);
  if (!subscription) return NOT_TAKEN;
  tasks_.push_back({event, std::move(subscription)});
  return countReached() ? COUNT_REACHED : TAKEN;
}

int DataEventPredicatePollListener::matchAndProcess(const EventPtr& event, PendingDeliveries&) {
  auto subscription = firstMatching(*event);
  if (!subscription) return NOT_TAKEN;
  bool reached = countReached();
  {
    std::lock_guard<std::mutex> lock(handOver_.mutex);
    handOver_.tasks.push_back({event, std::move(subscription)});
    handOver_.condition.notify_one();
  }
  // FINISHED makes dispatch erase this listener: with a count of 3 and a counter the scan left at
  // 2, the next match is the last one taken.
  return reached ? FINISHED : TAKEN;
}

}  // namespace vantor::corla::ps::queue::detail
