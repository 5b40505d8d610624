#pragma once
// The rule that keeps subscriptions of one subscriber apart: no event may match two of them.

#include <algorithm>

#include "vantor/corla/ps/DataEventFilter.hpp"

namespace vantor::corla::ps::queue::detail {

// No instance, any state, every event listed: overlaps every other filter.
template <class T>
bool matchesEverything(const DataEventFilter<T>& filter) {
  const auto& events = filter.getInstanceEvents();
  return !filter.getInstance() && filter.getInstanceState() == ANY_INSTANCE_STATE &&
         events.count(FIRST_SAMPLE) && events.count(NEXT_SAMPLE) && events.count(NO_LONGER_ALIVE);
}

template <class T>
bool filtersIntersect(const DataEventFilter<T>& added, const DataEventFilter<T>& existing) {
  if (added.getInstance() && existing.getInstance() &&
      !added.getInstance()->keyEquals(*existing.getInstance())) {
    return false;
  }
  if (added.getInstanceState() != existing.getInstanceState() &&
      added.getInstanceState() != ANY_INSTANCE_STATE && existing.getInstanceState() != ANY_INSTANCE_STATE) {
    return false;
  }
  const auto& a = added.getInstanceEvents();
  const auto& b = existing.getInstanceEvents();
  if (a.empty() || b.empty()) return true;
  return std::find_first_of(a.begin(), a.end(), b.begin(), b.end()) != a.end();
}

}  // namespace vantor::corla::ps::queue::detail
