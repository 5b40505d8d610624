#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>

namespace vantor::corla::ps::queue {

template <class T, class ST>
class DataEventImpl;

// Events in arrival order, oldest first.
template <class T, class ST>
using EventList = std::list<std::shared_ptr<DataEventImpl<T, ST>>>;

// The queued events and liveliness of one instance of a keyed type. Guarded by the subscriber's
// queue mutex, except `alive`, which events read when the application asks them for their state.
template <class T, class ST>
class InstanceQueue : public std::enable_shared_from_this<InstanceQueue<T, ST>> {
 public:
  InstanceQueue(std::unique_ptr<T> key, long alive, std::int32_t limit)
      : limit(limit), alive(alive), key(std::move(key)) {}

  EventList<T, ST> events;
  const std::int32_t limit;
  // The `alive` argument of the last sample of this instance.
  std::atomic<long> alive;
  const std::unique_ptr<T> key;
};

}  // namespace vantor::corla::ps::queue
