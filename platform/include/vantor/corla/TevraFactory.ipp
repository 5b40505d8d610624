#pragma once
// Typed creation templates of TevraFactory: the traits name the library and the type.

#include "vantor/corla/CorlaTypeTraits.hpp"

namespace vantor::corla {

namespace detail {
template <class T, template <class> class I>
std::unique_ptr<I<T>> createTyped(TevraFactory& factory, EntityKind kind, const std::string& uri,
                                  const qos::QoSList& qos, const Corla::Properties& properties) {
  const std::shared_ptr<Corla> corla = factory.getCorla(uri);
  // The transport's defaults with the caller's values laid over them, key by key.
  Corla::Properties merged = corla->getDefaultProperties();
  for (const auto& [key, value] : properties) merged[key] = value;
  using Traits = CorlaTypeTraits<T, true>;
  const std::string library(Traits::libraryName);
  const std::string typeName(Traits::name);
  void* made = corla->createEntity(kind, library, typeName, uri, qos, merged);
  return std::unique_ptr<I<T>>(static_cast<I<T>*>(made));
}
}  // namespace detail

template <class T>
std::unique_ptr<ps::Publisher<T>> TevraFactory::getPublisher(const std::string& uri, const qos::QoSList& qos,
                                                             const Corla::Properties& properties) {
  return detail::createTyped<T, ps::Publisher>(*this, EntityKind::Publisher, uri, qos, properties);
}

template <class T>
std::unique_ptr<ps::Subscriber<T>> TevraFactory::getSubscriber(const std::string& uri, const qos::QoSList& qos,
                                                               const Corla::Properties& properties) {
  return detail::createTyped<T, ps::Subscriber>(*this, EntityKind::Subscriber, uri, qos, properties);
}

template <class T>
std::unique_ptr<ps::MrvSubscriber<T>> TevraFactory::getMrvSubscriber(const std::string& uri, const qos::QoSList& qos,
                                                                     const Corla::Properties& properties) {
  return detail::createTyped<T, ps::MrvSubscriber>(*this, EntityKind::MrvSubscriber, uri, qos, properties);
}

template <class C>
std::unique_ptr<C> TevraFactory::getClient(const std::string& uri, const qos::QoSList& qos,
                                           const Corla::Properties& properties) {
  auto corla = getCorla(uri);
  using Traits = CorlaTypeTraits<C, true>;
  void* made = corla->createEntity(EntityKind::Client, Traits::libraryName, Traits::name, uri, qos, properties);
  return std::unique_ptr<C>(static_cast<C*>(made));
}

}  // namespace vantor::corla
