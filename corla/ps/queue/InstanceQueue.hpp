#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>

namespace vantor::corla::ps::queue {

namespace detail {
class QueuedEvent;
// Events in arrival order, oldest first.
using EventList = std::list<std::shared_ptr<QueuedEvent>>;
}  // namespace detail

// The queued events and liveliness of one instance of a keyed type. Guarded by the subscriber's
// queue mutex, except `alive`, which events read when the application asks them for their state.
class InstanceQueue : public std::enable_shared_from_this<InstanceQueue> {
 public:
  InstanceQueue(std::shared_ptr<void> key, long alive, std::int32_t limit)
      : limit(limit), alive(alive), key(std::move(key)) {}

  detail::EventList events;
  const std::int32_t limit;
  // The `alive` argument of the last sample of this instance.
  std::atomic<long> alive;
  // The instance's key entity, a T made by cloneKey().
  const std::shared_ptr<void> key;
};

}  // namespace vantor::corla::ps::queue
