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
#include "vantor/corla/ps/Subscriber.hpp"

namespace vantor::corla::ps::queue::detail {

// Shared rather than copied wherever an event is handed to poll, so that the callback itself is
// never copied or destroyed under the subscriber's locks.
template <class T, class ST>
struct SyncSubscription {
  SyncSubscription(const DataEventFilter<T>& filter, typename Subscriber<T>::EventCallback callback)
      : filter(filter), callback(std::move(callback)) {}

  const DataEventFilter<T> filter;
  const typename Subscriber<T>::EventCallback callback;
  // Cleared by close(): an event already taken for the subscription is then not delivered.
  std::atomic<bool> active{true};
};

// Ordered by UUID: an event goes to the first subscription, in that order, whose filter matches.
template <class T, class ST>
using SyncSubscriptionMap = std::map<std::string, std::shared_ptr<SyncSubscription<T, ST>>>;

template <class T, class ST>
struct PollTask {
  std::shared_ptr<DataEventImpl<T, ST>> event;
  std::shared_ptr<SyncSubscription<T, ST>> subscription;
};

// Events that the delivery thread took for a waiting poll.
template <class T, class ST>
struct PollHandOver {
  std::mutex mutex;
  std::condition_variable condition;
  std::deque<PollTask<T, ST>> tasks;
};

template <class T, class ST>
class SyncSubscriptionPredicate : public DataEventPredicate<T, ST> {
 protected:
  SyncSubscriptionPredicate(std::size_t count, std::atomic<std::size_t>* counter,
                            const SyncSubscriptionMap<T, ST>& subscriptions)
      : count_(count), counter_(counter), subscriptions_(subscriptions) {}

  std::shared_ptr<SyncSubscription<T, ST>> firstMatching(const DataEvent<T>& event) const {
    for (const auto& entry : subscriptions_) {
      if (this->matches(event, entry.second->filter)) return entry.second;
    }
    return nullptr;
  }

  // Counts one more taken event; true once the wanted count (0: none) is reached.
  bool countReached() { return ++*counter_ == count_; }

 private:
  const std::size_t count_;
  std::atomic<std::size_t>* counter_;
  const SyncSubscriptionMap<T, ST>& subscriptions_;
};

template <class T, class ST>
class DataEventPredicatePoll : public SyncSubscriptionPredicate<T, ST> {
 public:
  using typename DataEventPredicate<T, ST>::EventPtr;

  DataEventPredicatePoll(std::size_t count, std::atomic<std::size_t>* counter,
                         const SyncSubscriptionMap<T, ST>& subscriptions, std::vector<PollTask<T, ST>>& tasks)
      : SyncSubscriptionPredicate<T, ST>(count, counter, subscriptions), tasks_(tasks) {}

  int matchAndProcess(const EventPtr& event, PendingDeliveries<T, ST>&) override {
    auto subscription = this->firstMatching(*event);
    if (!subscription) return NOT_TAKEN;
    tasks_.push_back({event, std::move(subscription)});
    return this->countReached() ? COUNT_REACHED : TAKEN;
  }

 private:
  std::vector<PollTask<T, ST>>& tasks_;
};

template <class T, class ST>
class DataEventPredicatePollListener : public SyncSubscriptionPredicate<T, ST> {
 public:
  using typename DataEventPredicate<T, ST>::EventPtr;

  DataEventPredicatePollListener(std::size_t count, std::atomic<std::size_t>* counter,
                                 const SyncSubscriptionMap<T, ST>& subscriptions, PollHandOver<T, ST>& handOver)
      : SyncSubscriptionPredicate<T, ST>(count, counter, subscriptions), handOver_(handOver) {}

  int matchAndProcess(const EventPtr& event, PendingDeliveries<T, ST>&) override {
    auto subscription = this->firstMatching(*event);
    if (!subscription) return NOT_TAKEN;
    bool reached = this->countReached();
    {
      std::lock_guard<std::mutex> lock(handOver_.mutex);
      handOver_.tasks.push_back({event, std::move(subscription)});
      handOver_.condition.notify_one();
    }
    return reached ? FINISHED : TAKEN;
  }

 private:
  PollHandOver<T, ST>& handOver_;
};

}  // namespace vantor::corla::ps::queue::detail
