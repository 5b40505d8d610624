/*
 * Makes entities by finding a factory symbol for the kind and type in a binding library, then
 * letting the transport call it through invokeFactory with the caller's properties laid over the
 * defaults.
 */
#include "vantor/corla/Corla.hpp"

namespace vantor::corla {

// These words become part of the symbol that findFactory looks up, so they must match what the
// binding libraries export.
const char* entityKindName(EntityKind kind) {
  switch (kind) {
    case EntityKind::Publisher:
      return "Publisher";
    case EntityKind::Subscriber:
      return "Subscriber";
    case EntityKind::MrvSubscriber:
      return "MrvSubscriber";
    case EntityKind::Client:
      return "Client";
  }
  return "Unknown";
}

Corla::~Corla() = default;

Corla::Properties Corla::mergedProperties(const Properties& overrides) const {
  Properties merged = getDefaultProperties();
  for (const auto& [key, value] : overrides) merged[key] = value;
  return merged;
}

void* Corla::createEntity(EntityKind kind, const std::string& library, const std::string& typeName,
                          const std::string& uri, const qos::QoSList& qos, const Properties& properties) {
  void* factory = findFactory(library, entityKindName(kind), typeName);
  return invokeFactory(factory, kind, uri, qos, mergedProperties(properties));
}

void* Corla::createDataEntity(const std::string& library, const std::string& typeName) {
  using DataEntityFactory = void* (*)();
  // Data entity factories take no arguments, so they are called directly, without the transport's
  // invokeFactory.
  auto factory = reinterpret_cast<DataEntityFactory>(findFactory(library, "DataEntity", typeName));
  return factory();
}

}  // namespace vantor::corla
