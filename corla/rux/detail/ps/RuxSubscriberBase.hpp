#pragma once
// What the rux subscriber and most-recent-value subscriber of one structure share: the entity
// state (RuxBasePubSub) and the subscription with the transport (SubscriptionCore, compiled once);
// only the parsing of a sample into the structure's entity is typed.

#include <memory>
#include <string>

#include <zmq.hpp>

#include "corla/rux/detail/ps/EntityHelpers.hpp"
#include "corla/rux/detail/ps/RuxBasePubSub.hpp"
#include "corla/rux/detail/ps/RuxTypeHash.hpp"
#include "corla/rux/detail/ps/SubscriptionCore.hpp"

namespace vantor::corla::rux::detail::ps {

template <class T, class ST>
class RuxSubscriberBase : public RuxBasePubSub<T, ST>, protected SubscriptionCore {
  using Base = RuxBasePubSub<T, ST>;

 protected:
  // Reads "rux.ps.disableTypeHashCheck" (std::runtime_error for a value that is not a boolean) and
  // checks the URI (CorlaException).
  RuxSubscriberBase(const std::string& uri, const qos::QoSList& qos, const Corla::Properties& properties,
                    const std::shared_ptr<RuxCorla>& corla, const SubscriberTexts& texts)
      : Base(uri, qos, properties, corla),
        SubscriptionCore(this->entityRef(), RuxTypeHash<T>::value, properties, texts) {}

  // Hands a parsed sample over; poller thread.
  virtual void deliver(std::unique_ptr<ST> entity, double sourceTimestamp) = 0;

  // Parses the sample into a new entity and delivers it. Poller thread.
  bool take(const zmq::message_t& data, double sourceTimestamp) override {
    auto entity = createDataEntityImpl<ST>();
    if (!entity->fromByteArray(data.data(), data.size())) return false;
    deliver(std::move(entity), sourceTimestamp);
    return true;
  }
};

}  // namespace vantor::corla::rux::detail::ps
