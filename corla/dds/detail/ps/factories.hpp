#pragma once
// The bodies of the exported Publisher, Subscriber and MrvSubscriber factories of a structure: the
// participant from the transport object, the entity built and marked initialised, the object the
// caller owns. An exception leaves after everything made is freed; nothing is logged here.

#include <cstdint>
#include <memory>
#include <string>

#include "corla/dds/detail/ps/mrvSubscriber.hpp"
#include "corla/dds/detail/ps/publisher.hpp"
#include "corla/dds/detail/ps/subscriber.hpp"
#include "vantor/corla/dds/DdsCorla.hpp"
#include "vantor/corla/util/util.hpp"

namespace vantor::corla::dds::detail::ps {

template <class T, class ST>
::vantor::corla::ps::Publisher<T>* createPublisher(const std::shared_ptr<DdsCorla>& corla, const std::string& uri,
                                                   const qos::QoSList& qos, const Corla::Properties& properties) {
  auto publisher =
      std::make_shared<DdsPublisher<T, ST>>(uri, qos, properties, corla->getDomainParticipant(uri, properties), corla);
  publisher->markInitialized();
  return new DdsPublisherDelegator<T, ST>(std::move(publisher));
}

template <class T, class ST>
::vantor::corla::ps::Subscriber<T>* createSubscriber(const std::shared_ptr<DdsCorla>& corla, const std::string& uri,
                                                     const qos::QoSList& qos, const Corla::Properties& properties) {
  auto subscriber =
      std::make_shared<DdsSubscriber<T, ST>>(uri, qos, properties, corla->getDomainParticipant(uri, properties));
  subscriber->markInitialized();
  return new DdsSubscriberDelegator<T, ST>(std::move(subscriber));
}

template <class T, class ST>
::vantor::corla::ps::MrvSubscriber<T>* createMrvSubscriber(const std::shared_ptr<DdsCorla>& corla,
                                                           const std::string& uri, const qos::QoSList& qos,
                                                           const Corla::Properties& properties) {
  auto subscriber =
      std::make_unique<MrvDdsSubscriber<T, ST>>(uri, qos, properties, corla->getDomainParticipant(uri, properties));
  subscriber->markInitialized();
  return subscriber.release();
}

}  // namespace vantor::corla::dds::detail::ps
