#pragma once
// What the rux publisher, subscriber and most-recent-value subscriber share: the creation
// arguments, the entity state and the wait for the transport's registration events. Its operations
// are compiled once (PubSubEntity); the template only holds the fields.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include <log4cplus/logger.h>

#include "corla/rux/detail/ps/PubSubEntity.hpp"
#include "vantor/corla/Corla.hpp"
#include "vantor/corla/qos/QoS.hpp"
#include "vantor/corla/rux/EventsHandler.hpp"
#include "vantor/corla/rux/RuxCorla.hpp"
#include "vantor/corla/util/logging.hpp"

namespace vantor::corla::rux::detail::ps {

template <class T, class ST>
class RuxBasePubSub {
 public:
  virtual ~RuxBasePubSub() = default;

  RuxBasePubSub(const RuxBasePubSub&) = delete;
  RuxBasePubSub& operator=(const RuxBasePubSub&) = delete;

 protected:
  enum State : int {
    NOT_INITIALIZED = PUBSUB_NOT_INITIALIZED,
    INITIALIZED = PUBSUB_INITIALIZED,
    CLOSED = PUBSUB_CLOSED
  };

  // Refuses, with CorlaException, a URI of another scheme than rux publish/subscribe.
  RuxBasePubSub(const std::string& uri, const qos::QoSList& qos, const Corla::Properties& properties,
                std::shared_ptr<RuxCorla> corla)
      : uri_(uri),
        qos_(qos),
        properties_(properties),
        corla_(std::move(corla)),
        internalLogger_(util::getLogger("tevra.corla.rux.internal")) {
    checkPubSubUri(uri_, internalLogger_);
  }

  // IllegalStateException unless initialised and not closed.
  void checkState() const { checkPubSubState(state_.load(), internalLogger_); }

  // Called by the transport's events; wakes a waitForEvent.
  void setLastEvent(RuxCorlaEvent event) { entityRef().setLastEvent(event); }

  // Waits at most the wait time for `event` to be the last event received; whether it is.
  bool waitForEvent(const RuxCorlaEvent& event) { return entityRef().waitForEvent(event); }

  // The fields that the compiled operations work on.
  PubSubEntityRef entityRef() {
    return {state_, uri_, corla_, waitTime_, mutex_, lastEvent_, condition_, internalLogger_};
  }

  const std::chrono::milliseconds waitTime_{5000};
  // Written by init and close on application threads, read on the poller thread.
  std::atomic<int> state_{NOT_INITIALIZED};
  const std::string uri_;
  const qos::QoSList qos_;
  const Corla::Properties properties_;
  const std::shared_ptr<RuxCorla> corla_;

 private:
  std::mutex mutex_;
  RuxCorlaEvent lastEvent_ = NONE;
  std::condition_variable condition_;

 protected:
  mutable log4cplus::Logger internalLogger_;  // mutable: the log macros copy a const logger on each use
};

}  // namespace vantor::corla::rux::detail::ps
