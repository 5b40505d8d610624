/*
 * Each call goes to the wrapped subscriber with the same arguments, and its result or exception
 * comes back unchanged; no lock, check or state of its own is added on the way. Thread safety,
 * blocking time and behaviour after closing are therefore those of Inner. Closing keeps the shared
 * pointer, so later calls still reach the subscriber and get its answer.
 */
#pragma once
// What a Subscriber factory hands out on every transport: a Subscriber that forwards each call to the
// transport's subscriber and shares it, so that the subscriber lives as long as its last holder.

#include <chrono>
#include <cstddef>
#include <memory>
#include <vector>

#include "vantor/corla/ps/Subscriber.hpp"

namespace vantor::corla::ps {

// Inner must offer every method called below with convertible results, but need not derive from
// Subscriber<T>.
template <class T, class Inner>
class SubscriberDelegator : public Subscriber<T> {
  using Interface = Subscriber<T>;

 public:
  // The pointer must not be null, since the methods dereference it without a test.
  explicit SubscriberDelegator(std::shared_ptr<Inner> subscriber) : subscriber_(std::move(subscriber)) {}

  std::shared_ptr<T> createDataEntity() override { return subscriber_->createDataEntity(); }
  void close() override { subscriber_->close(); }
  std::vector<std::shared_ptr<T>> read(std::size_t maxSamples) override { return subscriber_->read(maxSamples); }
  std::shared_ptr<T> readInstance(const T& instance) override { return subscriber_->readInstance(instance); }
  bool readInstance(const T& instance, T& data) override { return subscriber_->readInstance(instance, data); }
  std::shared_ptr<LoanedDataEntity<T>> loanedRead() override { return subscriber_->loanedRead(); }
  std::shared_ptr<LoanedDataEntity<T>> loanedReadInstance(const T& instance) override {
    return subscriber_->loanedReadInstance(instance);
  }
  std::size_t readDataEvents(const DataEventFilter<T>& filter, std::vector<std::shared_ptr<DataEvent<T>>>& events,
                             std::size_t maxEvents, const std::chrono::milliseconds& timeout) override {
    return subscriber_->readDataEvents(filter, events, maxEvents, timeout);
  }
  // The callback arrives by value and is moved on, so its captures are not copied again. The
  // handle belongs to the caller; nothing here keeps it.
  std::unique_ptr<Subscription> subscribe(const DataEventFilter<T>& filter,
                                          typename Interface::EventCallback callback) override {
    return subscriber_->subscribe(filter, std::move(callback));
  }
  std::size_t poll(std::size_t maxEvents, const std::chrono::milliseconds& timeout) override {
    return subscriber_->poll(maxEvents, timeout);
  }
  std::unique_ptr<Subscription> subscribeAsync(const DataEventFilter<T>& filter,
                                               typename Interface::EventCallback callback) override {
    return subscriber_->subscribeAsync(filter, std::move(callback));
  }
  std::unique_ptr<Subscription> subscribeAsync(const DataEventFilter<T>& filter,
                                               typename Interface::NotifierCallback notifier) override {
    return subscriber_->subscribeAsync(filter, std::move(notifier));
  }

 private:
  // Const, so it is never reseated and concurrent calls can read it without a lock.
  const std::shared_ptr<Inner> subscriber_;
};

}  // namespace vantor::corla::ps
