#pragma once
// The rux most-recent-value subscriber of one structure: keeps the latest sample of its topic for
// readMostRecent. Made and initialised by the MrvSubscriber factory, which hands it out inside a
// RuxMrvSubscriberDelegator; the transport holds it only as a weak event handler.

#include <memory>
#include <string>

#include "corla/ps/queue/MapMrvSubscriber.hpp"
#include "corla/rux/detail/ps/RuxSubscriberBase.hpp"

namespace vantor::corla::rux::detail::ps {

template <class T, class ST>
class RuxMrvSubscriber : public ::vantor::corla::ps::queue::MapMrvSubscriber<T, ST>,
                         public EventsHandler,
                         public std::enable_shared_from_this<RuxMrvSubscriber<T, ST>>,
                         RuxSubscriberBase<T, ST> {
  using Store = ::vantor::corla::ps::queue::MapMrvSubscriber<T, ST>;
  using Link = RuxSubscriberBase<T, ST>;

 public:
  static constexpr SubscriberTexts kTexts{"RuxMrvSubscriber", "subscriber socket", "RuxMrvSubscriber already closed",
                                          "Unregistering subscriber from CORLA: ", false};

  RuxMrvSubscriber(const std::string& uri, const qos::QoSList& qos, const Corla::Properties& properties,
                   const std::shared_ptr<RuxCorla>& corla)
      : Link(uri, qos, properties, corla, kTexts) {}

  // Ends its registration with the transport too, without waiting, unless closed already.
  ~RuxMrvSubscriber() override {
    this->closeWhileDestroying([this] { close(); });
  }

  void init() { this->registerSubscription(this->weak_from_this()); }

  // Unregisters, waits for the transport's confirmation, then refuses readMostRecent.
  void close() override {
    if (this->unregisterSubscription(this->weak_from_this())) Store::close();
  }

  bool events(std::shared_ptr<zmq::socket_t>& socket, RuxCorlaEvent event) override {
    this->handleEvent(socket, event);
    return true;
  }

 private:
  void deliver(std::unique_ptr<ST> entity, double) override { Store::newData(std::move(entity)); }
};

}  // namespace vantor::corla::rux::detail::ps
