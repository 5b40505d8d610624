#pragma once

#include <memory>
#include <optional>

#include "corla/ps/queue/InstanceQueue.hpp"
#include "vantor/corla/ps/DataEvent.hpp"

namespace vantor::corla::ps::queue {

// One accepted sample or liveliness change. While queued it is linked into the subscriber's event
// queue and, for a keyed type, into its instance's list; both links are changed only under the
// subscriber's queue mutex, and an event is handed to the application only once it is unlinked.
template <class T, class ST>
class DataEventImpl : public DataEvent<T> {
 public:
  using Position = typename EventList<T, ST>::iterator;

  DataEventImpl(std::shared_ptr<T> data, double sourceTimestamp, bool validData,
                std::optional<InstanceState> state, InstanceEvent event,
                const std::shared_ptr<InstanceQueue<T, ST>>& instance)
      : instance_(instance),
        sourceTimestamp_(sourceTimestamp),
        data_(std::move(data)),
        validData_(validData),
        state_(state),
        event_(event) {}

  bool hasValidData() const override { return validData_ && data_ != nullptr; }
  const std::shared_ptr<T>& getData() const override { return data_; }
  InstanceEvent getInstanceEvent() const override { return event_; }
  double getSourceTimestamp() const override { return sourceTimestamp_; }

  // A live instance reports its current liveliness; otherwise the state recorded for the event.
  InstanceState getInstanceState() const override {
    if (auto instance = instance_.lock()) return instance->alive.load() != 0 ? ALIVE : NOT_ALIVE;
    return state_ ? *state_ : NOT_ALIVE;
  }

  // Not-alive reports carry no source time; every sample does.
  bool hasSourceTimestamp() const { return sourceTimestamp_ != 0.0; }

  // Unlinks the event from its instance's list and keeps the state it has at this moment.
  void removeFromInstanceQueue() {
    if (auto instance = instance_.lock()) {
      if (instancePosition_) instance->events.erase(*instancePosition_);
      if (!state_) state_ = getInstanceState();
    }
    instancePosition_.reset();
  }

  void setInstancePosition(Position position) { instancePosition_ = position; }
  void setQueuePosition(Position position) { queuePosition_ = position; }
  std::optional<Position> takeQueuePosition() {
    auto position = queuePosition_;
    queuePosition_.reset();
    return position;
  }

 private:
  std::weak_ptr<InstanceQueue<T, ST>> instance_;
  std::optional<Position> instancePosition_;
  std::optional<Position> queuePosition_;
  double sourceTimestamp_;
  std::shared_ptr<T> data_;
  bool validData_;
  std::optional<InstanceState> state_;
  InstanceEvent event_;
};

}  // namespace vantor::corla::ps::queue
