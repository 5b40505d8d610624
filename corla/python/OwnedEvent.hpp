#pragma once
// A data event that owns what it shows: the event a callback receives, or a read hands out, may be a
// view of the subscriber's storage, valid only while the callback runs; Python may keep it longer.

#include <memory>

#include "vantor/corla/ps/DataEvent.hpp"

namespace vantor::corla::python {

template <class T>
class OwnedEvent : public ps::DataEvent<T> {
 public:
  explicit OwnedEvent(const ps::DataEvent<T>& event)
      : valid_(event.hasValidData()),
        data_(event.getData() ? std::shared_ptr<T>(event.getData()->clone()) : nullptr),
        state_(event.getInstanceState()),
        instanceEvent_(event.getInstanceEvent()),
        sourceTimestamp_(event.getSourceTimestamp()) {}

  bool hasValidData() const override { return valid_; }
  const std::shared_ptr<T>& getData() const override { return data_; }
  ps::InstanceState getInstanceState() const override { return state_; }
  ps::InstanceEvent getInstanceEvent() const override { return instanceEvent_; }
  double getSourceTimestamp() const override { return sourceTimestamp_; }

 private:
  bool valid_;
  std::shared_ptr<T> data_;
  ps::InstanceState state_;
  ps::InstanceEvent instanceEvent_;
  double sourceTimestamp_;
};

template <class T>
std::shared_ptr<ps::DataEvent<T>> ownedEvent(const ps::DataEvent<T>& event) {
  return std::make_shared<OwnedEvent<T>>(event);
}

}  // namespace vantor::corla::python
