#pragma once
// The rux publisher of one structure: each sample is one three-frame message (topic frame, header,
// data) on a DEALER socket of its own, which the transport forwards to the subscribers of the
// URI's endpoint. Made and initialised by the Publisher factory, which hands it out inside a
// RuxPublisherDelegator; the transport holds it only as a weak event handler. What does not depend
// on the structure is compiled once (PublicationCore).

#include <chrono>
#include <list>
#include <memory>
#include <mutex>
#include <string>

#include <zmq.hpp>

#include "corla/CorlaException.hpp"
#include "corla/rux/detail/ps/EntityHelpers.hpp"
#include "corla/rux/detail/ps/PublicationCore.hpp"
#include "corla/rux/detail/ps/RuxBasePubSub.hpp"
#include "corla/rux/detail/ps/RuxTypeHash.hpp"
#include "vantor/corla/ps/Publisher.hpp"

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
               const std::shared_ptr<RuxCorla>& corla)
      : Base(uri, qos, properties, corla), core_(this->entityRef(), this->properties_, RuxTypeHash<T>::value) {}
  // Closes, without waiting for the transport, unless closed already.
  ~RuxPublisher() override {
    core_.closeWhileDestroying(listMutex_, [this] { closeInstancePublishers(); });
  }

  // Registers with the transport and waits for its confirmation (CorlaException after the wait
  // time), then sleeps "rux.ps.slowJoinerDelayMs" so that subscribers can join first.
  void init() { core_.init(this->weak_from_this()); }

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
  void close() override {
    core_.close(this->weak_from_this(), listMutex_, [this] { closeInstancePublishers(); });
  }
  bool events(std::shared_ptr<zmq::socket_t>&, RuxCorlaEvent event) override { return core_.events(event); }

  // An instance publisher of `publisher` for the delegator (defined beside RuxInstancePublisher);
  // IllegalStateException when the publisher is closed.
  static std::unique_ptr<::vantor::corla::ps::InstancePublisher<T>> makeInstancePublisher(
      const std::shared_ptr<RuxPublisher>& publisher, const T& instance);
  // IllegalStateException when this publisher is not (or no longer) initialised.
  void addInstancePublisher(RuxInstancePublisher<T, ST>* instance) {
    // Under the list mutex, which close() holds while it closes the list and marks this closed.
    std::lock_guard<std::mutex> lock(listMutex_);
    this->checkState();
    instancePublishers_.push_back(instance);
  }
  void removeInstancePublisher(RuxInstancePublisher<T, ST>* instance) {
    std::lock_guard<std::mutex> lock(listMutex_);
    instancePublishers_.remove(instance);
  }

 private:
  // Called by the core's close, holding the list mutex.
  void closeInstancePublishers() {
    for (auto* instance : instancePublishers_) instance->close();
  }

  void publishSample(double sourceTimestamp, const T& data, const std::chrono::milliseconds& timeout) {
    const auto sample = core_.startSample(sourceTimestamp, timeout);
    const ST& entity = obtainImpl<T, ST>(data, core_.logger());
    core_.send(sample, entity.missingRequiredMembers(),
               [&entity](zmq::message_t& out) { return entity.toByteArray(out); });
  }

  PublicationCore core_;
  std::mutex listMutex_;
  std::list<RuxInstancePublisher<T, ST>*> instancePublishers_;
};

}  // namespace vantor::corla::rux::detail::ps

#include "corla/rux/detail/ps/RuxInstancePublisher.hpp"

namespace vantor::corla::rux::detail::ps {

template <class T, class ST>
std::unique_ptr<::vantor::corla::ps::InstancePublisher<T>> RuxPublisher<T, ST>::makeInstancePublisher(
    const std::shared_ptr<RuxPublisher>& publisher, const T& instance) {
  publisher->checkState();
  auto made = std::make_unique<RuxInstancePublisher<T, ST>>(publisher, instance);
  publisher->addInstancePublisher(made.get());
  return made;
}

}  // namespace vantor::corla::rux::detail::ps
