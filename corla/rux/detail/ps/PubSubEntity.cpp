/*
 * Lets a thread wait for a registration event that the transport reports on another, and turns a
 * wrong URI or state into a logged exception.
 */
#include "corla/rux/detail/ps/PubSubEntity.hpp"

#include <log4cplus/loggingmacros.h>

#include "corla/CorlaException.hpp"
#include "vantor/corla/rux/UriHelper.hpp"

namespace vantor::corla::rux::detail::ps {

void PubSubEntityRef::setLastEvent(RuxCorlaEvent event) const {
  {
    std::lock_guard<std::mutex> lock(mutex);
    lastEvent = event;
  }
  condition.notify_all();
}

bool PubSubEntityRef::waitForEvent(RuxCorlaEvent event) const {
  std::unique_lock<std::mutex> lock(mutex);
  // The condition is tested before the first wait, so an event that came before this call counts
  // at once. Only the latest event is kept, and a time-out returns false unless it matches.
  return condition.wait_for(lock, waitTime, [&] { return lastEvent == event; });
}

void checkPubSubUri(const std::string& uri, log4cplus::Logger& logger) {
  if (rux::UriHelper::isPubSubUri(uri)) return;
  const std::string text = uri + " is not Rux PubSub profile";
  LOG4CPLUS_ERROR(logger, text);
  throw CorlaException(text);
}

void checkPubSubState(int state, log4cplus::Logger& logger) {
  if (state == PUBSUB_INITIALIZED) return;
  const char* text = state == PUBSUB_CLOSED ? "Entity closed" : "Entity is not INITIALIZED";
  LOG4CPLUS_ERROR(logger, text);
  throw IllegalStateException(text);
}

}  // namespace vantor::corla::rux::detail::ps
