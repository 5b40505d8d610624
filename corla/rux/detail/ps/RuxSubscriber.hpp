#pragma once
// The rux subscriber of one structure: a queued subscriber (reads, polls, subscriptions, and the
// Latency and Deadline of its quality of service) fed with the samples of its topic. Made and
// initialised by the Subscriber factory, which hands it out inside a RuxSubscriberDelegator; the
// transport holds it only as a weak event handler.

#include <memory>
#include <string>

#include "corla/ps/queue/QueuedSubscriber.hpp"
#include "corla/rux/detail/ps/EntityPool.hpp"
#include "corla/rux/detail/ps/RuxSubscriberBase.hpp"

namespace vantor::corla::rux::detail::ps {

template <class T, class ST>
class RuxSubscriber : public ::vantor::corla::ps::queue::QueuedSubscriber<T, ST>,
                      public std::enable_shared_from_this<RuxSubscriber<T, ST>>,
                      public EventsHandler,
                      RuxSubscriberBase<T, ST> {
  using Queue = ::vantor::corla::ps::queue::QueuedSubscriber<T, ST>;
  using Link = RuxSubscriberBase<T, ST>;

 public:
  static constexpr SubscriberTexts kTexts{"RuxSubscriber", "RuxSubscriber socket", "Subscriber already closed",
                                          "Unregistering RuxSubscriber from CORLA: ", true};

  RuxSubscriber(const std::string& uri, const qos::QoSList& qos, const Corla::Properties& properties,
                const std::shared_ptr<RuxCorla>& corla)
      : Queue(qos), Link(uri, qos, properties, corla, kTexts) {}

  // Closes, without waiting for the transport, unless closed already.
  ~RuxSubscriber() override {
    this->closeWhileDestroying([this] { close(); });
  }

  // Registers with the transport and waits for the subscription socket.
  void init() { this->registerSubscription(this->weak_from_this()); }

  // Unregisters, waits for the transport's confirmation, then closes the queue: reads refuse from
  // then on, while asynchronous subscriptions stay.
  void close() override {
    if (this->unregisterSubscription(this->weak_from_this())) Queue::close();
  }

  bool events(std::shared_ptr<zmq::socket_t>& socket, RuxCorlaEvent event) override {
    this->handleEvent(socket, event);
    return true;
  }

 private:
  void deliver(std::unique_ptr<ST> entity, double sourceTimestamp) override {
    this->newData(std::move(entity), sourceTimestamp, aliveValue_);
  }

  // Parses into an entity of the pool, which the sample returns to once the application is done
  // with it.
  bool take(const zmq::message_t& data, double sourceTimestamp) override {
    auto entity = entities_.take();
    if (!entity->fromByteArray(data.data(), data.size())) return false;
    this->newSharedData(entities_.share(std::move(entity)), sourceTimestamp, aliveValue_);
    return true;
  }

  const int aliveValue_ = 1;
  EntityPool<T, ST> entities_;
};

}  // namespace vantor::corla::rux::detail::ps
