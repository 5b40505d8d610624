#pragma once
// The predicates of asynchronous subscriptions: a listener takes every matching event, a notifier is
// told that a matching event was queued.

#include <atomic>
#include <exception>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>

#include "corla/ps/queue/detail/DataEventPredicate.hpp"
#include "vantor/corla/ps/Subscriber.hpp"

namespace vantor::corla::ps::queue::detail {

template <class T, class ST>
class AsyncSubscriptionPredicate : public DataEventPredicate<T, ST>,
                                   public std::enable_shared_from_this<AsyncSubscriptionPredicate<T, ST>> {
 public:
  using typename DataEventPredicate<T, ST>::EventPtr;

  // Unlike the short-lived predicates of reads and polls, a subscription keeps its filter apart
  // from those of later subscriptions.
  const DataEventFilter<T>* getFilter() const override { return &filter_; }

  int matchAndProcess(const EventPtr& event, PendingDeliveries<T, ST>& deliveries) override {
    if (!this->matches(*event, filter_)) return NOT_TAKEN;
    deliveries.push_back({this->shared_from_this(), event});
    return resultOnMatch();
  }

  // Runs the callback, unless the subscription was closed after the event was decided for it.
  void deliver(const DataEventImpl<T, ST>& event) {
    if (active_) invoke(event);
  }

  void deactivate() { active_ = false; }

 protected:
  AsyncSubscriptionPredicate(const DataEventFilter<T>& filter, Subscriber<T>& subscriber)
      : subscriber_(subscriber), filter_(filter) {}

  virtual int resultOnMatch() const = 0;
  virtual void invoke(const DataEventImpl<T, ST>& event) = 0;

  Subscriber<T>& subscriber_;

 private:
  const DataEventFilter<T> filter_;
  std::atomic<bool> active_{true};
};

template <class T, class ST>
class DataEventPredicateAsyncSubscriptionNotifier final : public AsyncSubscriptionPredicate<T, ST> {
 public:
  DataEventPredicateAsyncSubscriptionNotifier(const DataEventFilter<T>& filter, Subscriber<T>& subscriber,
                                              typename Subscriber<T>::NotifierCallback notifier)
      : AsyncSubscriptionPredicate<T, ST>(filter, subscriber), notifier_(std::move(notifier)) {}

  PredicateKind kind() const override { return PredicateKind::kNotifier; }

 private:
  int resultOnMatch() const override { return SEEN; }

  // Exceptions other than runtime errors go back to whoever delivered the event.
  void invoke(const DataEventImpl<T, ST>&) override {
    try {
      notifier_(this->subscriber_);
    } catch (const std::runtime_error& e) {
      std::cerr << (std::string("Exception occurred in notifier: ") + e.what() + "\n");
    }
  }

  const typename Subscriber<T>::NotifierCallback notifier_;
};

template <class T, class ST>
class DataEventPredicateAsyncSubscriptionListener final : public AsyncSubscriptionPredicate<T, ST> {
 public:
  DataEventPredicateAsyncSubscriptionListener(const DataEventFilter<T>& filter, Subscriber<T>& subscriber,
                                              typename Subscriber<T>::EventCallback callback)
      : AsyncSubscriptionPredicate<T, ST>(filter, subscriber), callback_(std::move(callback)) {}

  PredicateKind kind() const override { return PredicateKind::kListener; }

 private:
  int resultOnMatch() const override { return TAKEN; }

  void invoke(const DataEventImpl<T, ST>& event) override {
    try {
      callback_(this->subscriber_, event);
    } catch (const std::exception& e) {
      std::cerr << (std::string("Exception occured in listener: ") + e.what() + "\n");
    } catch (...) {
      std::cerr << "Exception occurred in listener \n";
    }
  }

  const typename Subscriber<T>::EventCallback callback_;
};

}  // namespace vantor::corla::ps::queue::detail
