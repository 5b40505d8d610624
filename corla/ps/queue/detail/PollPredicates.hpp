#pragma once
// Synchronous subscriptions and the predicates through which poll serves them: one scans the queued
// events, the other hands new ones over to the waiting poll.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "corla/ps/queue/detail/DataEventPredicate.hpp"

namespace vantor::corla::ps::queue::detail {

// Shared rather than copied wherever an event is handed to poll, so that the callback itself is
// never copied or destroyed under the subscriber's locks.
struct SyncSubscription {
  SyncSubscription(EventFilter filter, EventHandler callback)
      : filter(std::move(filter)), callback(std::move(callback)) {}

  const EventFilter filter;
  const EventHandler callback;
  // Cleared by close(): an event already taken for the subscription is then not delivered.
  std::atomic<bool> active{true};
};

// Ordered by UUID: an event goes to the first subscription, in that order, whose filter matches.
using SyncSubscriptionMap = std::map<std::string, std::shared_ptr<SyncSubscription>>;

struct PollTask {
  std::shared_ptr<QueuedEvent> event;
  std::shared_ptr<SyncSubscription> subscription;
};

// Events that the delivery thread took for a waiting poll.
struct PollHandOver {
  std::mutex mutex;
  std::condition_variable condition;
  std::deque<PollTask> tasks;
};

class SyncSubscriptionPredicate : public DataEventPredicate {
 protected:
  SyncSubscriptionPredicate(const EntityOperations& entities, std::size_t count, std::atomic<std::size_t>* counter,
                            const SyncSubscriptionMap& subscriptions)
      : entities_(entities), count_(count), counter_(counter), subscriptions_(subscriptions) {}

  std::shared_ptr<SyncSubscription> firstMatching(const QueuedEvent& event) const;

  // Counts one more taken event; true once the wanted count (0: none) is reached.
  bool countReached() { return ++*counter_ == count_; }

 private:
  const EntityOperations& entities_;
  const std::size_t count_;
  std::atomic<std::size_t>* counter_;
  const SyncSubscriptionMap& subscriptions_;
};

class DataEventPredicatePoll : public SyncSubscriptionPredicate {
 public:
  DataEventPredicatePoll(const EntityOperations& entities, std::size_t count, std::atomic<std::size_t>* counter,
                         const SyncSubscriptionMap& subscriptions, std::vector<PollTask>& tasks)
      : SyncSubscriptionPredicate(entities, count, counter, subscriptions), tasks_(tasks) {}

  int matchAndProcess(const EventPtr& event, PendingDeliveries& deliveries) override;

 private:
  std::vector<PollTask>& tasks_;
};

class DataEventPredicatePollListener : public SyncSubscriptionPredicate {
 public:
  DataEventPredicatePollListener(const EntityOperations& entities, std::size_t count, std::atomic<std::size_t>* counter,
                                 const SyncSubscriptionMap& subscriptions, PollHandOver& handOver)
      : SyncSubscriptionPredicate(entities, count, counter, subscriptions), handOver_(handOver) {}

  int matchAndProcess(const EventPtr& event, PendingDeliveries& deliveries) override;

 private:
  PollHandOver& handOver_;
};

}  // namespace vantor::corla::ps::queue::detail
