#pragma once

#include <memory>
#include <optional>

#include "corla/ps/queue/InstanceQueue.hpp"
#include "vantor/corla/ps/InstanceState.hpp"

namespace vantor::corla::ps::queue::detail {

// The type-independent part of a data event. While queued it is linked into the subscriber's event
// queue and, for a keyed type, into its instance's list; both links are changed only under the
// subscriber's queue mutex, and an event is handed to the application only once it is unlinked.
class QueuedEvent {
 public:
  using Position = EventList::iterator;

  // `entity` is the event's data (a T), owned by the typed event, or null.
  QueuedEvent(const void* entity, double sourceTimestamp, bool validData, std::optional<InstanceState> state,
              InstanceEvent event, const std::shared_ptr<InstanceQueue>& instance)
      : instance_(instance),
        sourceTimestamp_(sourceTimestamp),
        entity_(entity),
        validData_(validData),
        state_(state),
        event_(event) {}

  bool hasValidData() const { return validData_ && entity_ != nullptr; }
  const void* entity() const { return entity_; }
  InstanceEvent getInstanceEvent() const { return event_; }
  double getSourceTimestamp() const { return sourceTimestamp_; }

  // A live instance reports its current liveliness; otherwise the state recorded for the event.
  InstanceState getInstanceState() const;

  // Not-alive reports carry no source time; every sample does.
  bool hasSourceTimestamp() const { return sourceTimestamp_ != 0.0; }

  // Unlinks the event from its instance's list and keeps the state it has at this moment.
  void removeFromInstanceQueue();

  void setInstancePosition(Position position) { instancePosition_ = position; }
  void setQueuePosition(Position position) { queuePosition_ = position; }
  std::optional<Position> takeQueuePosition() {
    auto position = queuePosition_;
    queuePosition_.reset();
    return position;
  }

 protected:
  ~QueuedEvent() = default;

 private:
  std::weak_ptr<InstanceQueue> instance_;
  std::optional<Position> instancePosition_;
  std::optional<Position> queuePosition_;
  double sourceTimestamp_;
  const void* entity_;
  bool validData_;
  std::optional<InstanceState> state_;
  InstanceEvent event_;
};

}  // namespace vantor::corla::ps::queue::detail
