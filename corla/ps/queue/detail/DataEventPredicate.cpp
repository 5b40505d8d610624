/*
 * An event must pass the filter's instance, state and event tests together; a part left unset
 * accepts everything.
 */
#include "corla/ps/queue/detail/DataEventPredicate.hpp"

namespace vantor::corla::ps::queue::detail {

bool DataEventPredicate::matches(const EntityOperations& entities, const QueuedEvent& event,
                                 const EventFilter& filter) {
  if (filter.instance) {
    const void* data = event.entity();
    // Without an entity there is no key to compare, so an instance filter rejects the event.
    if (!data || !entities.keyEquals(filter.instance.get(), data)) return false;
  }
  if (filter.state != ANY_INSTANCE_STATE && filter.state != event.getInstanceState()) return false;
  return filter.events.empty() || filter.events.count(event.getInstanceEvent()) != 0;
}

}  // namespace vantor::corla::ps::queue::detail
