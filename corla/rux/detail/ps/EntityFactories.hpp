#pragma once
// The body of the exported Publisher, Subscriber and MrvSubscriber factories: the entity is made in
// one allocation with its control block (so that it can hand the transport a weak pointer to
// itself), initialised, and handed out inside its delegator, which the caller owns. A failure
// propagates; an entity whose init() failed is released, and its destructor unregisters it.

#include <memory>
#include <string>

#include "vantor/corla/Corla.hpp"
#include "vantor/corla/qos/QoS.hpp"
#include "vantor/corla/rux/RuxCorla.hpp"

namespace vantor::corla::rux::detail::ps {

template <class Entity, class Delegator>
Delegator* createDelegated(const std::string& uri, const qos::QoSList& qos, const Corla::Properties& properties,
                           const std::shared_ptr<RuxCorla>& corla) {
  auto entity = std::make_shared<Entity>(uri, qos, properties, corla);
  entity->init();
  return new Delegator(std::move(entity));
}

}  // namespace vantor::corla::rux::detail::ps
