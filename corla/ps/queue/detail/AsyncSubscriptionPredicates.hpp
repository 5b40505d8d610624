#pragma once
// The predicates of asynchronous subscriptions: a listener takes every matching event, a notifier is
// told that a matching event was queued.

#include <atomic>
#include <memory>

#include "corla/ps/queue/detail/DataEventPredicate.hpp"

namespace vantor::corla::ps::queue::detail {

class AsyncSubscriptionPredicate : public DataEventPredicate,
                                   public std::enable_shared_from_this<AsyncSubscriptionPredicate> {
 public:
  // Unlike the short-lived predicates of reads and polls, a subscription keeps its filter apart
  // from those of later subscriptions.
  const EventFilter* getFilter() const override { return &filter_; }

  int matchAndProcess(const EventPtr& event, PendingDeliveries& deliveries) override;

  // Runs the callback, unless the subscription was closed after the event was decided for it.
  void deliver(const QueuedEvent& event) {
    if (active_) invoke(event);
  }

  void deactivate() { active_ = false; }

 protected:
  AsyncSubscriptionPredicate(const EntityOperations& entities, EventFilter filter)
      : entities_(entities), filter_(std::move(filter)) {}

  virtual int resultOnMatch() const = 0;
  virtual void invoke(const QueuedEvent& event) = 0;

 private:
  const EntityOperations& entities_;
  const EventFilter filter_;
  std::atomic<bool> active_{true};
};

class DataEventPredicateAsyncSubscriptionNotifier final : public AsyncSubscriptionPredicate {
 public:
  DataEventPredicateAsyncSubscriptionNotifier(const EntityOperations& entities, EventFilter filter,
                                              NotifierHandler notifier)
      : AsyncSubscriptionPredicate(entities, std::move(filter)), notifier_(std::move(notifier)) {}

  PredicateKind kind() const override { return PredicateKind::kNotifier; }

 private:
  int resultOnMatch() const override { return SEEN; }
  void invoke(const QueuedEvent& event) override;

  const NotifierHandler notifier_;
};

class DataEventPredicateAsyncSubscriptionListener final : public AsyncSubscriptionPredicate {
 public:
  DataEventPredicateAsyncSubscriptionListener(const EntityOperations& entities, EventFilter filter,
                                              EventHandler callback)
      : AsyncSubscriptionPredicate(entities, std::move(filter)), callback_(std::move(callback)) {}

  PredicateKind kind() const override { return PredicateKind::kListener; }

 private:
  int resultOnMatch() const override { return TAKEN; }
  void invoke(const QueuedEvent& event) override;

  const EventHandler callback_;
};

}  // namespace vantor::corla::ps::queue::detail
