/*
 * Carries a publisher from registration through its samples to its close. init() registers and
 * waits until events() reports the confirmation, and only then lets samples through. Each sample
 * takes two calls: startSample() returns it with the publish lock and header, and send() passes it
 * to the socket's sender. close() takes the same lock, so it cannot overtake a sample in progress.
 */
#include "corla/rux/detail/ps/PublicationCore.hpp"

#include <thread>

#include <log4cplus/loggingmacros.h>

#include "corla/CorlaException.hpp"
#include "network/uri.hpp"
#include "vantor/corla/rux/RuxHelpers.hpp"
#include "vantor/corla/util/logging.hpp"
#include "vantor/corla/util/util.hpp"

namespace vantor::corla::rux::detail::ps {

PublicationCore::PublicationCore(PubSubEntityRef entity, const Corla::Properties& properties, std::uint32_t typeHash)
    : entity_(entity),
      properties_(properties),
      topicName_((checkRuxUri(entity.uri, true, true), network::uri(entity.uri).path())),
      topicIdHash_(util::topicNameHash(topicName_)),
      typeHash_(typeHash),
      topicFrame_(createFrame0(topicIdHash_)),
      endpoint_("tcp://" + network::uri(entity.uri).authority()),
      logger_(util::getLogger("tevra.corla.rux.publisher")),
      sender_(entity.corla->createDealer(), topicFrame_, logger_) {
  LOG4CPLUS_TRACE(logger_, "RuxPublisher topicName:" << topicName_ << " topicIdHash:" << topicIdHash_
                                                     << " topicIdFrame:" << util::hexStr(topicFrame_));
}

void PublicationCore::init(std::weak_ptr<EventsHandler> self) {
  LOG4CPLUS_TRACE(logger_, "Register RuxPublisher with CORLA ");
  entity_.corla->registerPublisher(endpoint_, sender_.identity(), std::move(self), properties_);
  if (!entity_.waitForEvent(REGISTERED)) {
    LOG4CPLUS_ERROR(logger_, "RuxPublisher did not receive registered event");
    throw CorlaException("RuxPublisher did not receive registered event");
  }
  const long delayMs = util::getLongProperty(properties_, "rux.ps.slowJoinerDelayMs", 0);
  if (delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
  // Set last, so startSample() refuses samples until the confirmation has come and the delay is
  // over.
  entity_.state = PUBSUB_INITIALIZED;
}

PublicationCore::Sample PublicationCore::startSample(double sourceTimestamp, const std::chrono::milliseconds& timeout) {
  std::unique_lock<std::mutex> lock(publishMutex_);
  // Taken once the lock is held, so time spent waiting for another publish does not count against
  // the time-out.
  const auto start = std::chrono::steady_clock::now();
  checkPubSubState(entity_.state.load(), entity_.logger);
  if (timeout.count() < 0) {
    LOG4CPLUS_ERROR(logger_, "negative timeout given to publish");
    throw CorlaException("negative timeout given to publish");
  }
  // A number is used only after both checks above pass. The first sample gets 0; if send() then
  // refuses it for missing members, the next still gets 1. The header is held by pointer, so it
  // must be used before the sample's lock is released.
  const std::string& header = headerWriter_.write(sourceTimestamp, topicIdHash_, sequence_++, typeHash_);
  return {std::move(lock), start, timeout, &header};
}

void PublicationCore::send(const Sample& sample, const std::string& missingMembers,
                           const SampleSender::Serializer& serialize) {
  if (!missingMembers.empty()) {
    LOG4CPLUS_ERROR(logger_, "Data entity not published, required members not set: " << missingMembers);
    throw CorlaException("Data entity not published, required members not set: " + missingMembers);
  }
  sender_.send(*sample.header, serialize, sample.start, sample.timeout);
}

void PublicationCore::close(std::weak_ptr<EventsHandler> self, std::mutex& listMutex,
                            const std::function<void()>& closeInstances) {
  // Must not be called by a thread that still holds a Sample, since this mutex is not recursive.
  std::lock_guard<std::mutex> lock(publishMutex_);
  if (entity_.state == PUBSUB_CLOSED) return;
  // During destruction there is no live owner left to receive the event, so an empty pointer is
  // passed and nothing is awaited.
  if (destroying_) {
    entity_.corla->unregisterPublisher(endpoint_, sender_.identity(), {});
  } else {
    // events() does not take the publish lock, so the confirmation can arrive while it is held
    // here. Closing goes on even when the wait times out.
    entity_.corla->unregisterPublisher(endpoint_, sender_.identity(), std::move(self));
    (void)entity_.waitForEvent(UNREGISTERED);
  }
  std::lock_guard<std::mutex> listLock(listMutex);
  closeInstances();
  entity_.state = PUBSUB_CLOSED;
}

void PublicationCore::closeWhileDestroying(std::mutex& listMutex,
                                           const std::function<void()>& closeInstances) noexcept {
  if (entity_.state == PUBSUB_CLOSED) return;
  destroying_ = true;
  try {
    // An exception leaving this noexcept function would terminate the process, so failures are
    // only logged.
    close({}, listMutex, closeInstances);
  } catch (const std::exception& e) {
    LOG4CPLUS_ERROR(logger_, "Closing RuxPublisher failed: " << e.what());
  } catch (...) {
    LOG4CPLUS_ERROR(logger_, "Closing RuxPublisher failed");
  }
}

// Wakes the wait in init() or close(); other events are ignored, and the result is true either
// way.
bool PublicationCore::events(RuxCorlaEvent event) {
  if (event == REGISTERED) {
    LOG4CPLUS_TRACE(logger_, "REGISTERED event received for RuxPublisher ");
    entity_.setLastEvent(REGISTERED);
  } else if (event == UNREGISTERED) {
    LOG4CPLUS_TRACE(logger_, "UNREGISTERED event received for RuxPublisher ");
    entity_.setLastEvent(UNREGISTERED);
  }
  return true;
}

}  // namespace vantor::corla::rux::detail::ps
