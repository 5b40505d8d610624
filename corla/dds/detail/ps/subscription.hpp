#pragma once
// The data events of a DDS subscriber of a structure class T, and the typed ends of its
// subscriptions: the callbacks of the application as the untyped subscription manager calls them.

#include <memory>
#include <utility>

#include "corla/dds/detail/ps/basePubSub.hpp"
#include "corla/dds/detail/ps/core/SubscriptionManager.hpp"
#include "vantor/corla/ps/DataEvent.hpp"
#include "vantor/corla/ps/Subscriber.hpp"

namespace vantor::corla::dds::detail::ps {

// A data event that owns its data: it stays valid after the callback that received it returns.
template <class T>
class DdsDataEvent : public ::vantor::corla::ps::DataEvent<T> {
 public:
  DdsDataEvent(double sourceTimestamp, bool valid, std::shared_ptr<T> data, ::vantor::corla::ps::InstanceState state,
               ::vantor::corla::ps::InstanceEvent event)
      : sourceTimestamp_(sourceTimestamp), valid_(valid), data_(std::move(data)), state_(state), event_(event) {}

  bool hasValidData() const override { return valid_; }
  const std::shared_ptr<T>& getData() const override { return data_; }
  ::vantor::corla::ps::InstanceState getInstanceState() const override { return state_; }
  ::vantor::corla::ps::InstanceEvent getInstanceEvent() const override { return event_; }
  double getSourceTimestamp() const override { return sourceTimestamp_; }

 private:
  const double sourceTimestamp_;
  const bool valid_;
  const std::shared_ptr<T> data_;
  const ::vantor::corla::ps::InstanceState state_;
  const ::vantor::corla::ps::InstanceEvent event_;
};

// The event of a taken sample, owning a copy of it.
template <class T, class ST>
std::shared_ptr<DdsDataEvent<T>> eventOf(const void* sample, const fdds::SampleInfo& info,
                                         ::vantor::corla::ps::InstanceState state,
                                         ::vantor::corla::ps::InstanceEvent event, double sourceTimestamp) {
  return std::make_shared<DdsDataEvent<T>>(sourceTimestamp, info.valid_data,
                                           info.valid_data ? copyOf<T, ST>(sample) : nullptr, state, event);
}

// Calls `callback` with `subscriber` and the event of each delivered sample.
template <class T, class ST>
SubscriptionManager::Deliver deliverTo(::vantor::corla::ps::Subscriber<T>& subscriber,
                                       typename ::vantor::corla::ps::Subscriber<T>::EventCallback callback) {
  return [&subscriber, callback = std::move(callback)](const void* sample, const fdds::SampleInfo& info,
                                                       ::vantor::corla::ps::InstanceState state,
                                                       ::vantor::corla::ps::InstanceEvent event, double timestamp) {
    const auto dataEvent = eventOf<T, ST>(sample, info, state, event, timestamp);
    callback(subscriber, *dataEvent);
  };
}

template <class T>
SubscriptionManager::Notify notifyTo(::vantor::corla::ps::Subscriber<T>& subscriber,
                                     typename ::vantor::corla::ps::Subscriber<T>::NotifierCallback callback) {
  return [&subscriber, callback = std::move(callback)] { callback(subscriber); };
}

}  // namespace vantor::corla::dds::detail::ps
