#pragma once
// The base of every OPC UA publish/subscribe entity of a record: its shared core sized for the
// record, and the cast of a record to the binding's entity.

#include <memory>
#include <string>

#include "corla/opcua/detail/ps/OpcUaPubSubCore.hpp"

namespace vantor::corla::opcua::detail::ps {

template <class T, class ST>
class OpcUaBasePubSub : public OpcUaPubSubCore {
 public:
  OpcUaBasePubSub(const std::string& uri, const qos::QoSList& qos, const Corla::Properties& properties,
                  const std::shared_ptr<OpcUaCorla>& corla)
      : OpcUaPubSubCore(uri, qos, properties, corla, ST().getDataValueCount()) {}

  // The record as this binding's entity; IllegalStateException (logged) for a record of another
  // binding.
  const ST& obtainImpl(const T& data) const {
    const ST* impl = dynamic_cast<const ST*>(&data);
    if (!impl) refuseForeignRecord();
    return *impl;
  }
};

}  // namespace vantor::corla::opcua::detail::ps
