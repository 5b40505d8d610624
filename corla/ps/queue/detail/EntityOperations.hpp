#pragma once
// What the type-independent queue core needs of the entity type: entities travel through it as
// untyped pointers (to a T, always), and the typed layer supplies these operations on them.

#include <memory>
#include <optional>
#include <set>

#include "corla/ps/queue/detail/RecyclingPool.hpp"
#include "vantor/corla/ps/InstanceState.hpp"

namespace vantor::corla::ps::queue {
class InstanceQueue;
}  // namespace vantor::corla::ps::queue

namespace vantor::corla::ps::queue::detail {

class QueuedEvent;

struct EntityOperations {
  bool (*hasKey)(const void* entity);
  // `entity`'s keyEquals with `other`.
  bool (*keyEquals)(const void* entity, const void* other);
  // A shared T made by cloneKey().
  std::shared_ptr<void> (*cloneKey)(const void* entity);
  // The typed event of a sample, in a block of `blocks`; `data` is a shared T or empty.
  std::shared_ptr<QueuedEvent> (*makeEvent)(RecyclingPool& blocks, std::shared_ptr<void> data, double sourceTimestamp,
                                            bool validData, std::optional<InstanceState> state, InstanceEvent event,
                                            const std::shared_ptr<InstanceQueue>& instance);
};

// A DataEventFilter with its instance untyped.
struct EventFilter {
  // Compiled once: the copy of the event set is the same code for every type.
  EventFilter(std::shared_ptr<void> instance, InstanceState state, const std::set<InstanceEvent>& events);

  std::shared_ptr<void> instance;
  InstanceState state = ANY_INSTANCE_STATE;
  std::set<InstanceEvent> events;
};

}  // namespace vantor::corla::ps::queue::detail
