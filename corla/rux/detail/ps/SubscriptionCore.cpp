/*
 * Ties one topic subscription to the transport, from registration to closing.
 * registerSubscription() blocks until handleEvent() has stored the socket and signalled
 * REGISTERED; only then does the entity count as initialized and accepting() turn true. Readable
 * events pass the socket to the reader, which delivers to this object as its sink.
 * unregisterSubscription() takes effect once, and the flags closing_ and destroying_ decide
 * whether it runs and whether it waits.
 */
#include "corla/rux/detail/ps/SubscriptionCore.hpp"

#include <log4cplus/loggingmacros.h>

#include "corla/CorlaException.hpp"
#include "network/uri.hpp"
#include "vantor/corla/rux/RuxHelpers.hpp"
#include "vantor/corla/util/logging.hpp"
#include "vantor/corla/util/util.hpp"

namespace vantor::corla::rux::detail::ps {

namespace {

// The check comes first, so a bad URI throws before anything is hashed. Only the path enters the
// hash: URIs that differ elsewhere give the same frame.
std::string subscriptionFrame(const std::string& uri) {
  checkRuxUri(uri, false, true);
  return createFrame0(util::topicNameHash(network::uri(uri).path()));
}

}  // namespace

// reader_ is built with logger_, so logger_ must stay declared before it. A bad URI or property
// value throws here, before the transport knows of the subscription.
SubscriptionCore::SubscriptionCore(PubSubEntityRef entity, std::uint32_t typeHash, const Corla::Properties& properties,
                                   const SubscriberTexts& texts)
    : entity_(entity),
      texts_(texts),
      logger_(util::getLogger("tevra.corla.rux.subscriber")),
      reader_(subscriptionFrame(entity.uri), typeHash,
              getCorlaBoolProperty(properties, "rux.ps.disableTypeHashCheck", false), texts.socketName,
              texts.reportTopicMismatch, logger_) {
  LOG4CPLUS_TRACE(logger_, texts_.kind << " topicName:" << network::uri(entity_.uri).path() << " topicIdHash:"
                                       << getFrame0TopicId(reader_.topicFrame()) << " topicIdFrame:" << reader_.id());
}

bool SubscriptionCore::accepting() const { return entity_.state == PUBSUB_INITIALIZED; }

void SubscriptionCore::registerSubscription(std::weak_ptr<EventsHandler> self) {
  LOG4CPLUS_TRACE(logger_, "Register " << texts_.kind << ": " << reader_.id());
  entity_.corla->registerSubscriber(entity_.uri, reader_.topicFrame(), std::move(self));
  if (!entity_.waitForEvent(REGISTERED)) {
    const std::string text = std::string(texts_.kind) + " did not receive it's subscription socket";
    LOG4CPLUS_ERROR(logger_, text);
    throw CorlaException(text);
  }
  // Set only after the socket has arrived; a failed wait leaves the state as it was, so
  // accepting() stays false.
  entity_.state = PUBSUB_INITIALIZED;
}

void SubscriptionCore::handleEvent(std::shared_ptr<zmq::socket_t>& socket, RuxCorlaEvent event) {
  switch (event) {
    case REGISTERED: {
      // The socket is stored before the event is signalled, so a thread woken by REGISTERED finds
      // it. The lock pairs with the copy taken in unregisterSubscription().
      std::lock_guard<std::mutex> lock(socketMutex_);
      socket_ = socket;
    }
      LOG4CPLUS_TRACE(logger_, "REGISTERED event received for " << texts_.kind << ": " << reader_.id());
      entity_.setLastEvent(REGISTERED);
      break;
    case UNREGISTERED:
      LOG4CPLUS_TRACE(logger_, "UNREGISTERED event received for " << texts_.kind << ": " << reader_.id());
      entity_.setLastEvent(UNREGISTERED);
      break;
    case POLLER_READABLE:
      LOG4CPLUS_TRACE(logger_, "POLLER_READABLE event received for " << texts_.kind << ": " << reader_.id());
      // Reads from the socket that came with the event, not from socket_, so no lock is held while
      // samples are delivered.
      if (socket) reader_.readBatch(*socket, *this);
      break;
    default:
      break;
  }
}

bool SubscriptionCore::unregisterSubscription(std::weak_ptr<EventsHandler> self) {
  // The exchange lets exactly one of several concurrent callers go on; the others get false.
  if (closing_.exchange(true)) {
    LOG4CPLUS_WARN(logger_, texts_.alreadyClosed);
    return false;
  }
  LOG4CPLUS_TRACE(logger_, "Closing " << texts_.kind << ": " << reader_.id());
  std::shared_ptr<zmq::socket_t> socket;
  {
    std::lock_guard<std::mutex> lock(socketMutex_);
    socket = socket_;
  }
  if (socket) {
    LOG4CPLUS_TRACE(logger_, texts_.unregistering << reader_.id());
    // In a destructor the owner's weak pointer can no longer be locked, so an empty one is passed
    // and no confirmation is awaited. Otherwise the result of the wait is ignored, and the
    // subscription counts as closed even without confirmation.
    if (destroying_) {
      entity_.corla->unregisterSubscriber(socket, {});
    } else {
      entity_.corla->unregisterSubscriber(socket, std::move(self));
      (void)entity_.waitForEvent(UNREGISTERED);
    }
  }
  entity_.state = PUBSUB_CLOSED;
  return true;
}

bool SubscriptionCore::startDestroying() noexcept {
  // closing_ is only read here. Setting it would make the unregisterSubscription() call that
  // follows take the subscription for closed and skip the work.
  if (closing_ || entity_.state == PUBSUB_CLOSED) return false;
  destroying_ = true;
  return true;
}

void SubscriptionCore::closeFailed(const char* what) noexcept {
  if (what) {
    LOG4CPLUS_ERROR(logger_, "Closing " << texts_.kind << " failed: " << what);
  } else {
    LOG4CPLUS_ERROR(logger_, "Closing " << texts_.kind << " failed");
  }
}

}  // namespace vantor::corla::rux::detail::ps
