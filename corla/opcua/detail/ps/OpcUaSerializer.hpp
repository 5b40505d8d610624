#pragma once
// A record as OPC UA data values, one per member in member order: what the publisher writes to the
// nodes of its URI and what the subscribers fill from the values read from them.

#include <cstddef>

#include "vantor/corla/opcua/UaTypes.hpp"
#include "vantor/corla/ps/DataEntity.hpp"

namespace vantor::corla::opcua::detail::ps {

class OpcUaSerializer : public virtual ::vantor::corla::ps::DataEntityBase {
 public:
  ~OpcUaSerializer() override = default;

  virtual std::size_t getDataValueCount() const = 0;
  // Takes getDataValueCount() values in member order. Throws, naming the member, when a value is not
  // one scalar of its member's type; the members before it are assigned by then, so callers fill a
  // fresh entity. Status, flags and timestamps of the values are not looked at.
  virtual void setOpcUaDataValues(const UA_DataValue* values) = 0;
  // Rewrites the entity's own data values so that each views its member (no copy) and returns the
  // first. Although const, it writes: one entity must not be converted by two threads at once.
  virtual const UA_DataValue* getOpcUaDataValues() const = 0;
};

}  // namespace vantor::corla::opcua::detail::ps
