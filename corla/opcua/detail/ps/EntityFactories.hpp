#pragma once
// The body of the exported Publisher, Subscriber and MrvSubscriber factories: the entity is made
// shared (its readers and monitors hold shares of it while they deliver), starts reading, is marked
// initialised and is handed out inside its delegator, which the caller owns. Failures propagate and
// leave nothing behind.

#include <memory>
#include <string>

#include "corla/opcua/detail/ps/OpcUaPubSubCore.hpp"

namespace vantor::corla::opcua::detail::ps {

template <class Entity, class Delegator>
Delegator* createDelegated(const std::string& uri, const qos::QoSList& qos, const Corla::Properties& properties,
                           const std::shared_ptr<OpcUaCorla>& corla) {
  auto entity = std::make_shared<Entity>(uri, qos, properties, corla);
  entity->start();
  entity->setState(OpcUaPubSubCore::kInitialised);
  return new Delegator(std::move(entity));
}

}  // namespace vantor::corla::opcua::detail::ps
