#pragma once
// The operations of RuxBasePubSub, which never depend on its types, compiled once: the URI check,
// the entity state check and the wait for the transport's registration events. The typed base
// hands them its own fields, so its layout stays what it is.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include <log4cplus/logger.h>

#include "vantor/corla/rux/EventsHandler.hpp"
#include "vantor/corla/rux/RuxCorla.hpp"

namespace vantor::corla::rux::detail::ps {

// The entity state of a publisher or subscriber.
enum PubSubState : int { PUBSUB_NOT_INITIALIZED = 0, PUBSUB_INITIALIZED = 1, PUBSUB_CLOSED = 2 };

// The fields of one RuxBasePubSub that its operations work on; lives no longer than that base.
struct PubSubEntityRef {
  std::atomic<int>& state;
  const std::string& uri;
  const std::shared_ptr<RuxCorla>& corla;
  const std::chrono::milliseconds waitTime;
  std::mutex& mutex;
  RuxCorlaEvent& lastEvent;
  std::condition_variable& condition;
  log4cplus::Logger& logger;  // "tevra.corla.rux.internal"

  // Called by the transport's events; wakes a waitForEvent.
  void setLastEvent(RuxCorlaEvent event) const;
  // Waits at most the wait time for `event` to be the last event received; whether it is.
  bool waitForEvent(RuxCorlaEvent event) const;
};

// Refuses, with CorlaException, a URI of another scheme than rux publish/subscribe.
void checkPubSubUri(const std::string& uri, log4cplus::Logger& logger);

// IllegalStateException unless `state` is initialised.
void checkPubSubState(int state, log4cplus::Logger& logger);

}  // namespace vantor::corla::rux::detail::ps
