#pragma once
// The rux publisher of one structure: each sample is one three-frame message (topic frame, header,
// data) on a DEALER socket of its own, which the transport forwards to the subscribers of the
// URI's endpoint. Made and initialised by the Publisher factory, which hands it out inside a
// RuxPublisherDelegator; the transport holds it only as a weak event handler.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>
#include <zmq.hpp>

#include "corla/CorlaException.hpp"
#include "corla/rux/detail/ps/EntityHelpers.hpp"
#include "corla/rux/detail/ps/RuxBasePubSub.hpp"
#include "corla/rux/detail/ps/RuxTypeHash.hpp"
#include "corla/rux/detail/ps/SampleHeader.hpp"
#include "corla/rux/detail/ps/SampleSender.hpp"
#include "network/uri.hpp"
#include "vantor/corla/ps/Publisher.hpp"
#include "vantor/corla/rux/RuxHelpers.hpp"
#include "vantor/corla/util/util.hpp"

namespace vantor::corla::rux::detail::ps {

template <class T, class ST>
class RuxInstancePublisher;

template <class T, class ST>
class RuxPublisher : RuxBasePubSub<T, ST>,
                     public ::vantor::corla::ps::Publisher<T>,
                     public EventsHandler,
                     public std::enable_shared_from_this<RuxPublisher<T, ST>> {
  using Base = RuxBasePubSub<T, ST>;

 public:
  // Checks the URI and takes a DEALER from the transport; init() registers it.
  RuxPublisher(const std::string& uri, const qos::QoSList& qos, const Corla::Properties& properties,
               const std::shared_ptr<RuxCorla>& corla);
  // Closes, without waiting for the transport, unless closed already.
  ~RuxPublisher() override;

  // Registers with the transport and waits for its confirmation (CorlaException after the wait
  // time), then sleeps "rux.ps.slowJoinerDelayMs" so that subscribers can join first.
  void init();

  std::shared_ptr<Corla> getCorla() const override { return this->corla_; }
  // Instance publishers come from the delegator only.
  std::unique_ptr<::vantor::corla::ps::InstancePublisher<T>> createInstancePublisher(const T&) override {
    throw IllegalStateException("Not implemented");
  }
  void publish(const T& data, const std::chrono::milliseconds& timeout) override {
    publishSample(std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count(), data,
                  timeout);
  }
  void publish(double sourceTimestamp, const T& data, const std::chrono::milliseconds& timeout) override {
    publishSample(sourceTimestamp, data, timeout);
  }
  std::shared_ptr<T> createDataEntity() override {
    this->checkState();
    return createDataEntityInternal<T, ST>();
  }
  // Unregisters, waits for the transport's confirmation, and closes the instance publishers; once.
  void close() override;
  bool events(std::shared_ptr<zmq::socket_t>& socket, RuxCorlaEvent event) override;

  // For the delegator and the instance publishers.
  void checkUsable() const { this->checkState(); }
  // IllegalStateException when this publisher is not (or no longer) initialised.
  void addInstancePublisher(RuxInstancePublisher<T, ST>* instance);
  void removeInstancePublisher(RuxInstancePublisher<T, ST>* instance);

 private:
  void publishSample(double sourceTimestamp, const T& data, const std::chrono::milliseconds& timeout);

  const std::string topicName_;
  const std::uint32_t topicIdHash_;
  const std::uint32_t typeHash_ = RuxTypeHash<T>::value;
  const std::string topicFrame_;
  const std::string endpoint_;
  mutable log4cplus::Logger logger_;  // mutable: the log macros copy a const logger on each use
  SampleSender sender_;               // owns the DEALER socket
  std::atomic<bool> destroying_{false};
  std::uint32_t sequence_ = 0;  // wraps after 2^32 samples
  SampleHeaderWriter headerWriter_;
  std::mutex publishMutex_;  // one publish at a time (sequence and header writer); close waits for it
  std::mutex listMutex_;
  std::list<RuxInstancePublisher<T, ST>*> instancePublishers_;
};

template <class T, class ST>
RuxPublisher<T, ST>::RuxPublisher(const std::string& uri, const qos::QoSList& qos, const Corla::Properties& properties,
                                  const std::shared_ptr<RuxCorla>& corla)
    : Base(uri, qos, properties, corla),
      topicName_((checkRuxUri(uri, true, true), network::uri(uri).path())),
      topicIdHash_(util::topicNameHash(topicName_)),
      topicFrame_(createFrame0(topicIdHash_)),
      endpoint_("tcp://" + network::uri(uri).authority()),
      logger_(util::getLogger("tevra.corla.rux.publisher")),
      sender_(corla->createDealer(), topicFrame_, logger_) {
  LOG4CPLUS_TRACE(logger_, "RuxPublisher topicName:" << topicName_ << " topicIdHash:" << topicIdHash_
                                                     << " topicIdFrame:" << util::hexStr(topicFrame_));
}

template <class T, class ST>
RuxPublisher<T, ST>::~RuxPublisher() {
  if (this->state_ == Base::CLOSED) return;
  destroying_ = true;
  try {
    close();
  } catch (const std::exception& e) {
    LOG4CPLUS_ERROR(logger_, "Closing RuxPublisher failed: " << e.what());
  } catch (...) {
    LOG4CPLUS_ERROR(logger_, "Closing RuxPublisher failed");
  }
}

template <class T, class ST>
void RuxPublisher<T, ST>::init() {
  LOG4CPLUS_TRACE(logger_, "Register RuxPublisher with CORLA ");
  this->corla_->registerPublisher(endpoint_, sender_.identity(), this->weak_from_this(), this->properties_);
  if (!this->waitForEvent(REGISTERED)) {
    LOG4CPLUS_ERROR(logger_, "RuxPublisher did not receive registered event");
    throw CorlaException("RuxPublisher did not receive registered event");
  }
  const long delayMs = util::getLongProperty(this->properties_, "rux.ps.slowJoinerDelayMs", 0);
  if (delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
  this->state_ = Base::INITIALIZED;
}

template <class T, class ST>
void RuxPublisher<T, ST>::publishSample(double sourceTimestamp, const T& data,
                                        const std::chrono::milliseconds& timeout) {
  std::lock_guard<std::mutex> lock(publishMutex_);
  const auto start = std::chrono::steady_clock::now();
  this->checkState();
  if (timeout.count() < 0) {
    LOG4CPLUS_ERROR(logger_, "negative timeout given to publish");
    throw CorlaException("negative timeout given to publish");
  }
  const std::string& header = headerWriter_.write(sourceTimestamp, topicIdHash_, sequence_++, typeHash_);
  const ST& entity = obtainImpl<T, ST>(data, logger_);
  // A sample that lacks a required member would be dropped by every receiver: refuse it here (like
  // an entity of another binding, it has used up its sequence number).
  const std::string missing = entity.missingRequiredMembers();
  if (!missing.empty()) {
    LOG4CPLUS_ERROR(logger_, "Data entity not published, required members not set: " << missing);
    throw CorlaException("Data entity not published, required members not set: " + missing);
  }
  sender_.send(
      header, [&entity](zmq::message_t& out) { return entity.toByteArray(out); }, start, timeout);
}

template <class T, class ST>
void RuxPublisher<T, ST>::close() {
  std::lock_guard<std::mutex> lock(publishMutex_);
  if (this->state_ == Base::CLOSED) return;
  if (destroying_) {
    this->corla_->unregisterPublisher(endpoint_, sender_.identity(), {});
  } else {
    this->corla_->unregisterPublisher(endpoint_, sender_.identity(), this->weak_from_this());
    (void)this->waitForEvent(UNREGISTERED);
  }
  std::lock_guard<std::mutex> listLock(listMutex_);
  for (auto* instance : instancePublishers_) instance->close();
  this->state_ = Base::CLOSED;
}

template <class T, class ST>
bool RuxPublisher<T, ST>::events(std::shared_ptr<zmq::socket_t>&, RuxCorlaEvent event) {
  if (event == REGISTERED) {
    LOG4CPLUS_TRACE(logger_, "REGISTERED event received for RuxPublisher ");
    this->setLastEvent(REGISTERED);
  } else if (event == UNREGISTERED) {
    LOG4CPLUS_TRACE(logger_, "UNREGISTERED event received for RuxPublisher ");
    this->setLastEvent(UNREGISTERED);
  }
  return true;
}

template <class T, class ST>
void RuxPublisher<T, ST>::addInstancePublisher(RuxInstancePublisher<T, ST>* instance) {
  // Under the list mutex, so that a concurrent close() either closes it or makes this refuse it.
  std::lock_guard<std::mutex> lock(listMutex_);
  this->checkState();
  instancePublishers_.push_back(instance);
}

template <class T, class ST>
void RuxPublisher<T, ST>::removeInstancePublisher(RuxInstancePublisher<T, ST>* instance) {
  std::lock_guard<std::mutex> lock(listMutex_);
  instancePublishers_.remove(instance);
}

}  // namespace vantor::corla::rux::detail::ps

#include "corla/rux/detail/ps/RuxInstancePublisher.hpp"
