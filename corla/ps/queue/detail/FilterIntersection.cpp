/*
 * Decides whether two filters of one subscriber could accept the same event, which filterCheck
 * uses to refuse a new subscription. Instance, state and event set are compared in turn, and being
 * disjoint in one of them is enough to keep the filters apart.
 */
#include "corla/ps/queue/detail/FilterIntersection.hpp"

#include <algorithm>
#include <utility>

namespace vantor::corla::ps::queue::detail {

EventFilter::EventFilter(std::shared_ptr<void> instance, InstanceState state, const std::set<InstanceEvent>& events)
    : instance(std::move(instance)), state(state), events(events) {}

bool matchesEverything(const EventFilter& filter) {
  const auto& events = filter.events;
  return !filter.instance && filter.state == ANY_INSTANCE_STATE && events.count(FIRST_SAMPLE) &&
         events.count(NEXT_SAMPLE) && events.count(NO_LONGER_ALIVE);
}

bool filtersIntersect(const EntityOperations& entities, const EventFilter& added, const EventFilter& existing) {
  if (added.instance && existing.instance && !entities.keyEquals(added.instance.get(), existing.instance.get())) {
    return false;
  }
  if (added.state != existing.state && added.state != ANY_INSTANCE_STATE && existing.state != ANY_INSTANCE_STATE) {
    return false;
  }
  const auto& a = added.events;
  const auto& b = existing.events;
  // An empty set on either side counts as overlap; otherwise {FIRST_SAMPLE} against {NEXT_SAMPLE}
  // shares nothing and gives false.
  if (a.empty() || b.empty()) return true;
  return std::find_first_of(a.begin(), a.end(), b.begin(), b.end()) != a.end();
}

}  // namespace vantor::corla::ps::queue::detail
