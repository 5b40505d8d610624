#pragma once
// The rule that keeps subscriptions of one subscriber apart: no event may match two of them.

#include "corla/ps/queue/detail/EntityOperations.hpp"

namespace vantor::corla::ps::queue::detail {

// No instance, any state, every event listed: overlaps every other filter.
bool matchesEverything(const EventFilter& filter);

bool filtersIntersect(const EntityOperations& entities, const EventFilter& added, const EventFilter& existing);

}  // namespace vantor::corla::ps::queue::detail
