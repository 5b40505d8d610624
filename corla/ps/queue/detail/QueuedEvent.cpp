/*
 * Derives an event's state and unlinks it from its instance, which may be gone before the event
 * is.
 */
#include "corla/ps/queue/detail/QueuedEvent.hpp"

namespace vantor::corla::ps::queue::detail {

InstanceState QueuedEvent::getInstanceState() const {
  if (auto instance = instance_.lock()) return instance->alive.load() != 0 ? ALIVE : NOT_ALIVE;
  return state_ ? *state_ : NOT_ALIVE;
}

void QueuedEvent::removeFromInstanceQueue() {
  if (auto instance = instance_.lock()) {
    if (instancePosition_) instance->events.erase(*instancePosition_);
    // Without this copy, an event that outlives its instance, which readInstanceEvent erases once
    // emptied, would report NOT_ALIVE.
    if (!state_) state_ = getInstanceState();
  }
  instancePosition_.reset();
}

}  // namespace vantor::corla::ps::queue::detail
