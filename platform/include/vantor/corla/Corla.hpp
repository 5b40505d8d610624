#pragma once
// The transport object of the corla layer: one per transport, shared by every entity made on it.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "vantor/corla/qos/QoS.hpp"

namespace vantor::corla {

// Kinds of entity that the layer creates through a binding's exported factory.
enum class EntityKind { Publisher, Subscriber, MrvSubscriber, Client };

const char* entityKindName(EntityKind kind);

class Corla : public std::enable_shared_from_this<Corla> {
 public:
  using Properties = std::map<std::string, std::string>;

  virtual ~Corla();

  // The transport word of the binding libraries this transport loads ("rux", "dds", "opcua").
  virtual std::string transportWord() const = 0;

  // The transport's defaults; callers' values are laid over them at creation.
  virtual Properties getDefaultProperties() const { return {}; }

  // Creates a publisher, subscriber, most-recent-value subscriber or client of the type named by
  // library and traits name, through the binding's factory. The result is the interface pointer
  // the factory returned (e.g. ps::Publisher<T>*), owned by the caller. `properties` are laid over
  // the defaults. Throws CorlaException when the library or the factory cannot be found.
  void* createEntity(EntityKind kind, const std::string& library, const std::string& typeName, const std::string& uri,
                     const qos::QoSList& qos, const Properties& properties);

  // A new default data entity of the named type (the pointer is of the type's class), caller owned.
  void* createDataEntity(const std::string& library, const std::string& typeName);

  // `overrides` laid over the defaults, the override winning.
  Properties mergedProperties(const Properties& overrides) const;

 protected:
  // Calls a publish/subscribe or client factory with this transport's argument order.
  virtual void* invokeFactory(void* symbol, EntityKind kind, const std::string& uri, const qos::QoSList& qos,
                              const Properties& properties) = 0;

  // The address of generated_<word>_<kind>_<typeName> in libcorla-<word>-<library>.so.
  void* findFactory(const std::string& library, const std::string& kind, const std::string& typeName) const;
};

}  // namespace vantor::corla
