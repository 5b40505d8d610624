#pragma once
// What the rux subscriber and most-recent-value subscriber share: the subscription of one topic
// with the transport, which hands over the subscription socket with its REGISTERED event and then
// calls them on its poller thread each time that socket holds a message.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>
#include <zmq.hpp>

#include "corla/CorlaException.hpp"
#include "corla/rux/detail/ps/EntityHelpers.hpp"
#include "corla/rux/detail/ps/RuxBasePubSub.hpp"
#include "corla/rux/detail/ps/RuxTypeHash.hpp"
#include "corla/rux/detail/ps/SampleReader.hpp"
#include "network/uri.hpp"
#include "vantor/corla/rux/RuxHelpers.hpp"
#include "vantor/corla/util/util.hpp"

namespace vantor::corla::rux::detail::ps {

// How a kind of subscriber names itself in log lines and errors.
struct SubscriberTexts {
  const char* kind;           // "RuxSubscriber"
  const char* socketName;     // "RuxSubscriber socket"
  const char* alreadyClosed;  // "Subscriber already closed"
  const char* unregistering;  // "Unregistering RuxSubscriber from CORLA: "
  bool reportTopicMismatch;
};

template <class T, class ST>
class RuxSubscriberBase : public RuxBasePubSub<T, ST>, protected SampleSink {
  using Base = RuxBasePubSub<T, ST>;

 protected:
  // Reads "rux.ps.disableTypeHashCheck" (std::runtime_error for a value that is not a boolean) and
  // checks the URI (CorlaException).
  RuxSubscriberBase(const std::string& uri, const qos::QoSList& qos, const Corla::Properties& properties,
                    const std::shared_ptr<RuxCorla>& corla, const SubscriberTexts& texts)
      : Base(uri, qos, properties, corla),
        texts_(texts),
        logger_(util::getLogger("tevra.corla.rux.subscriber")),
        reader_(subscriptionFrame(uri), RuxTypeHash<T>::value,
                getCorlaBoolProperty(properties, "rux.ps.disableTypeHashCheck", false), texts.socketName,
                texts.reportTopicMismatch, logger_) {
    LOG4CPLUS_TRACE(logger_, texts_.kind << " topicName:" << network::uri(uri).path() << " topicIdHash:"
                                         << getFrame0TopicId(reader_.topicFrame()) << " topicIdFrame:" << reader_.id());
  }

  // Hands a parsed sample over; poller thread.
  virtual void deliver(std::unique_ptr<ST> entity, double sourceTimestamp) = 0;

  // Parses the sample into a new entity and delivers it. Poller thread.
  bool take(const zmq::message_t& data, double sourceTimestamp) override {
    auto entity = createDataEntityImpl<ST>();
    if (!entity->fromByteArray(data.data(), data.size())) return false;
    deliver(std::move(entity), sourceTimestamp);
    return true;
  }

  bool accepting() const override { return this->state_ == Base::INITIALIZED; }

  // Registers `self` with the transport and waits for the subscription socket: CorlaException when
  // it does not come within the wait time.
  void registerSubscription(std::weak_ptr<EventsHandler> self) {
    LOG4CPLUS_TRACE(logger_, "Register " << texts_.kind << ": " << reader_.id());
    this->corla_->registerSubscriber(this->uri_, reader_.topicFrame(), std::move(self));
    if (!this->waitForEvent(REGISTERED)) {
      const std::string text = std::string(texts_.kind) + " did not receive it's subscription socket";
      LOG4CPLUS_ERROR(logger_, text);
      throw CorlaException(text);
    }
    this->state_ = Base::INITIALIZED;
  }

  void handleEvent(std::shared_ptr<zmq::socket_t>& socket, RuxCorlaEvent event) {
    switch (event) {
      case REGISTERED: {
        std::lock_guard<std::mutex> lock(socketMutex_);
        socket_ = socket;
      }
        LOG4CPLUS_TRACE(logger_, "REGISTERED event received for " << texts_.kind << ": " << reader_.id());
        this->setLastEvent(REGISTERED);
        break;
      case UNREGISTERED:
        LOG4CPLUS_TRACE(logger_, "UNREGISTERED event received for " << texts_.kind << ": " << reader_.id());
        this->setLastEvent(UNREGISTERED);
        break;
      case POLLER_READABLE:
        LOG4CPLUS_TRACE(logger_, "POLLER_READABLE event received for " << texts_.kind << ": " << reader_.id());
        if (socket) reader_.readBatch(*socket, *this);
        break;
      default:
        break;
    }
  }

  // Ends the subscription with the transport, waiting for its confirmation unless destroying; false
  // (and a warning) when it was closed already.
  bool unregisterSubscription(std::weak_ptr<EventsHandler> self) {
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
      if (destroying_) {
        this->corla_->unregisterSubscriber(socket, {});
      } else {
        this->corla_->unregisterSubscriber(socket, std::move(self));
        (void)this->waitForEvent(UNREGISTERED);
      }
    }
    this->state_ = Base::CLOSED;
    return true;
  }

  // For destructors: runs `close` without waiting for the transport, unless closed already.
  template <class Close>
  void closeWhileDestroying(Close&& close) noexcept {
    if (closing_ || this->state_ == Base::CLOSED) return;
    destroying_ = true;
    try {
      close();
    } catch (const std::exception& e) {
      LOG4CPLUS_ERROR(logger_, "Closing " << texts_.kind << " failed: " << e.what());
    } catch (...) {
      LOG4CPLUS_ERROR(logger_, "Closing " << texts_.kind << " failed");
    }
  }

  const SubscriberTexts texts_;
  mutable log4cplus::Logger logger_;  // mutable: the log macros copy a const logger on each use

 private:
  static std::string subscriptionFrame(const std::string& uri) {
    checkRuxUri(uri, false, true);
    return createFrame0(util::topicNameHash(network::uri(uri).path()));
  }

  SampleReader reader_;  // poller thread only, once constructed
  std::mutex socketMutex_;
  std::shared_ptr<zmq::socket_t> socket_;  // from REGISTERED
  std::atomic<bool> destroying_{false};
  std::atomic<bool> closing_{false};
};

}  // namespace vantor::corla::rux::detail::ps
