#pragma once
// What the rux publisher, subscriber and most-recent-value subscriber share: the creation
// arguments, the entity state and the wait for the transport's registration events.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

#include "corla/CorlaException.hpp"
#include "vantor/corla/Corla.hpp"
#include "vantor/corla/qos/QoS.hpp"
#include "vantor/corla/rux/EventsHandler.hpp"
#include "vantor/corla/rux/RuxCorla.hpp"
#include "vantor/corla/rux/UriHelper.hpp"
#include "vantor/corla/util/logging.hpp"

namespace vantor::corla::rux::detail::ps {

template <class T, class ST>
class RuxBasePubSub {
 public:
  virtual ~RuxBasePubSub() = default;

  RuxBasePubSub(const RuxBasePubSub&) = delete;
  RuxBasePubSub& operator=(const RuxBasePubSub&) = delete;

 protected:
  enum State : int { NOT_INITIALIZED = 0, INITIALIZED = 1, CLOSED = 2 };

  // Refuses, with CorlaException, a URI of another scheme than rux publish/subscribe.
  RuxBasePubSub(const std::string& uri, const qos::QoSList& qos, const Corla::Properties& properties,
                std::shared_ptr<RuxCorla> corla)
      : uri_(uri),
        qos_(qos),
        properties_(properties),
        corla_(std::move(corla)),
        internalLogger_(util::getLogger("tevra.corla.rux.internal")) {
    if (!rux::UriHelper::isPubSubUri(uri_)) {
      const std::string text = uri_ + " is not Rux PubSub profile";
      LOG4CPLUS_ERROR(internalLogger_, text);
      throw CorlaException(text);
    }
  }

  // IllegalStateException unless initialised and not closed.
  void checkState() const {
    const int state = state_.load();
    if (state == INITIALIZED) return;
    const char* text = state == CLOSED ? "Entity closed" : "Entity is not INITIALIZED";
    LOG4CPLUS_ERROR(internalLogger_, text);
    throw IllegalStateException(text);
  }

  // Called by the transport's events; wakes a waitForEvent.
  void setLastEvent(RuxCorlaEvent event) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      lastEvent_ = event;
    }
    condition_.notify_all();
  }

  // Waits at most the wait time for `event` to be the last event received; whether it is.
  bool waitForEvent(const RuxCorlaEvent& event) {
    std::unique_lock<std::mutex> lock(mutex_);
    return condition_.wait_for(lock, waitTime_, [&] { return lastEvent_ == event; });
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
