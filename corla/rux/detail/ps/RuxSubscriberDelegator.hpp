#pragma once
// What the Subscriber factory hands out: shares its subscriber, which is closed by close() or, when
// the last holder lets go (subscription handles keep only its queue), by its destructor.

#include <chrono>
#include <cstddef>
#include <memory>
#include <vector>

#include "corla/rux/detail/ps/RuxSubscriber.hpp"
#include "vantor/corla/ps/Subscriber.hpp"

namespace vantor::corla::rux::detail::ps {

template <class T, class ST>
class RuxSubscriberDelegator : public ::vantor::corla::ps::Subscriber<T> {
  using Interface = ::vantor::corla::ps::Subscriber<T>;

 public:
  explicit RuxSubscriberDelegator(std::shared_ptr<RuxSubscriber<T, ST>> subscriber)
      : subscriber_(std::move(subscriber)) {}

  std::shared_ptr<T> createDataEntity() override { return subscriber_->createDataEntity(); }
  void close() override { subscriber_->close(); }
  std::vector<std::shared_ptr<T>> read(std::size_t maxSamples) override { return subscriber_->read(maxSamples); }
  std::shared_ptr<T> readInstance(const T& instance) override { return subscriber_->readInstance(instance); }
  bool readInstance(const T& instance, T& data) override { return subscriber_->readInstance(instance, data); }
  std::shared_ptr<::vantor::corla::ps::LoanedDataEntity<T>> loanedRead() override { return subscriber_->loanedRead(); }
  std::shared_ptr<::vantor::corla::ps::LoanedDataEntity<T>> loanedReadInstance(const T& instance) override {
    return subscriber_->loanedReadInstance(instance);
  }
  std::size_t readDataEvents(const ::vantor::corla::ps::DataEventFilter<T>& filter,
                             std::vector<std::shared_ptr<::vantor::corla::ps::DataEvent<T>>>& events,
                             std::size_t maxEvents, const std::chrono::milliseconds& timeout) override {
    return subscriber_->readDataEvents(filter, events, maxEvents, timeout);
  }
  std::unique_ptr<::vantor::corla::ps::Subscription> subscribe(const ::vantor::corla::ps::DataEventFilter<T>& filter,
                                                               typename Interface::EventCallback callback) override {
    return subscriber_->subscribe(filter, std::move(callback));
  }
  std::size_t poll(std::size_t maxEvents, const std::chrono::milliseconds& timeout) override {
    return subscriber_->poll(maxEvents, timeout);
  }
  std::unique_ptr<::vantor::corla::ps::Subscription> subscribeAsync(
      const ::vantor::corla::ps::DataEventFilter<T>& filter, typename Interface::EventCallback callback) override {
    return subscriber_->subscribeAsync(filter, std::move(callback));
  }
  std::unique_ptr<::vantor::corla::ps::Subscription> subscribeAsync(
      const ::vantor::corla::ps::DataEventFilter<T>& filter, typename Interface::NotifierCallback notifier) override {
    return subscriber_->subscribeAsync(filter, std::move(notifier));
  }

 private:
  const std::shared_ptr<RuxSubscriber<T, ST>> subscriber_;
};

}  // namespace vantor::corla::rux::detail::ps
