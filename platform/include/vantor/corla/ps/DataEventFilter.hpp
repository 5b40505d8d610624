#pragma once

#include <memory>
#include <set>

#include "vantor/corla/ps/InstanceState.hpp"

namespace vantor::corla::ps {

// Selects data events by instance (none: every instance), instance state (ANY_INSTANCE_STATE: every
// state) and instance events (empty: every event).
template <class T>
class DataEventFilter {
 public:
  DataEventFilter() = default;
  DataEventFilter(std::shared_ptr<T> instance, InstanceState state, std::set<InstanceEvent> events)
      : instance_(std::move(instance)), state_(state), events_(std::move(events)) {}

  const std::shared_ptr<T>& getInstance() const { return instance_; }
  void setInstance(std::shared_ptr<T> instance) { instance_ = std::move(instance); }
  InstanceState getInstanceState() const { return state_; }
  void setInstanceState(InstanceState state) { state_ = state; }
  const std::set<InstanceEvent>& getInstanceEvents() const { return events_; }
  void setInstanceEvents(std::set<InstanceEvent> events) { events_ = std::move(events); }

 private:
  std::shared_ptr<T> instance_;
  InstanceState state_ = ANY_INSTANCE_STATE;
  std::set<InstanceEvent> events_;
};

}  // namespace vantor::corla::ps
