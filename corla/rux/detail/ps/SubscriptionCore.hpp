#pragma once
// What the rux subscriber and most-recent-value subscriber share, whatever their structure,
// compiled once: the subscription of one topic with the transport, which hands over the
// subscription socket with its REGISTERED event and then calls them on its poller thread each time
// that socket holds a message. The typed subscriber parses the samples (SampleSink::take).

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <string>

#include <log4cplus/logger.h>
#include <zmq.hpp>

#include "corla/rux/detail/ps/PubSubEntity.hpp"
#include "corla/rux/detail/ps/SampleReader.hpp"
#include "vantor/corla/Corla.hpp"

namespace vantor::corla::rux::detail::ps {

// How a kind of subscriber names itself in log lines and errors.
struct SubscriberTexts {
  const char* kind;           // "RuxSubscriber"
  const char* socketName;     // "RuxSubscriber socket"
  const char* alreadyClosed;  // "Subscriber already closed"
  const char* unregistering;  // "Unregistering RuxSubscriber from CORLA: "
  bool reportTopicMismatch;
};

class SubscriptionCore : protected SampleSink {
 protected:
  // Reads "rux.ps.disableTypeHashCheck" (std::runtime_error for a value that is not a boolean) and
  // checks the URI (CorlaException). `entity` is the subscriber's RuxBasePubSub, which outlives this.
  SubscriptionCore(PubSubEntityRef entity, std::uint32_t typeHash, const Corla::Properties& properties,
                   const SubscriberTexts& texts);
  ~SubscriptionCore() = default;

  SubscriptionCore(const SubscriptionCore&) = delete;
  SubscriptionCore& operator=(const SubscriptionCore&) = delete;

  bool accepting() const override;

  // Registers `self` with the transport and waits for the subscription socket: CorlaException when
  // it does not come within the wait time.
  void registerSubscription(std::weak_ptr<EventsHandler> self);

  void handleEvent(std::shared_ptr<zmq::socket_t>& socket, RuxCorlaEvent event);

  // Ends the subscription with the transport, waiting for its confirmation unless destroying; false
  // (and a warning) when it was closed already.
  bool unregisterSubscription(std::weak_ptr<EventsHandler> self);

  // For destructors: runs `close` without waiting for the transport, unless closed already.
  template <class Close>
  void closeWhileDestroying(Close&& close) noexcept {
    if (!startDestroying()) return;
    try {
      close();
    } catch (const std::exception& e) {
      closeFailed(e.what());
    } catch (...) {
      closeFailed(nullptr);
    }
  }

 private:
  // Whether a destructor is to close: marks the subscription as destroying.
  bool startDestroying() noexcept;
  void closeFailed(const char* what) noexcept;

  const PubSubEntityRef entity_;
  const SubscriberTexts texts_;
  mutable log4cplus::Logger logger_;  // mutable: the log macros copy a const logger on each use
  SampleReader reader_;               // poller thread only, once constructed
  std::mutex socketMutex_;
  std::shared_ptr<zmq::socket_t> socket_;  // from REGISTERED
  std::atomic<bool> destroying_{false};
  std::atomic<bool> closing_{false};
};

}  // namespace vantor::corla::rux::detail::ps
