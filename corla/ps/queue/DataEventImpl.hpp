/*
 * Joins the typed event interface with the untyped event that the queue works on, so that one
 * object serves both: the base gets the entity's raw address, the application a shared T.
 */
#pragma once

#include <memory>
#include <optional>

#include "corla/ps/queue/InstanceQueue.hpp"
#include "corla/ps/queue/detail/QueuedEvent.hpp"
#include "vantor/corla/ps/DataEvent.hpp"

namespace vantor::corla::ps::queue {

// One accepted sample or liveliness change: the queue core's event (detail::QueuedEvent) with its
// data as a T.
template <class T, class ST>
class DataEventImpl : public DataEvent<T>, public detail::QueuedEvent {
 public:
  // The base is initialised before data_, so data.get() still yields the entity before the move
  // empties the pointer.
  DataEventImpl(std::shared_ptr<T> data, double sourceTimestamp, bool validData, std::optional<InstanceState> state,
                InstanceEvent event, const std::shared_ptr<InstanceQueue>& instance)
      : QueuedEvent(data.get(), sourceTimestamp, validData, state, event, instance), data_(std::move(data)) {}

  bool hasValidData() const override { return QueuedEvent::hasValidData(); }
  const std::shared_ptr<T>& getData() const override { return data_; }
  InstanceEvent getInstanceEvent() const override { return QueuedEvent::getInstanceEvent(); }
  double getSourceTimestamp() const override { return QueuedEvent::getSourceTimestamp(); }
  InstanceState getInstanceState() const override { return QueuedEvent::getInstanceState(); }

 private:
  // Keeps alive the entity whose raw address went to the base.
  std::shared_ptr<T> data_;
};

}  // namespace vantor::corla::ps::queue
