#pragma once
// The per-member steps of a record's conversion to and from OPC UA data values, written once for
// every scalar member type.

#include <string>

#include "vantor/corla/opcua/DataValues.hpp"
#include "vantor/corla/opcua/UaTypes.hpp"

namespace vantor::corla::opcua::detail::binding {

template <class V>
struct UaTypeIndex;
template <>
struct UaTypeIndex<bool> {
  static constexpr int value = UA_TYPES_BOOLEAN;
};
template <>
struct UaTypeIndex<short> {
  static constexpr int value = UA_TYPES_INT16;
};
template <>
struct UaTypeIndex<unsigned short> {
  static constexpr int value = UA_TYPES_UINT16;
};
template <>
struct UaTypeIndex<int> {
  static constexpr int value = UA_TYPES_INT32;
};
template <>
struct UaTypeIndex<double> {
  static constexpr int value = UA_TYPES_DOUBLE;
};

// Clears `dataValue` and makes it a view of `field`: a scalar of `type` that the variant does not
// own, with only the has-value flag set.
void viewScalar(UA_DataValue* dataValue, const void* field, const UA_DataType* type);

template <class V>
class Scalar {
 public:
  explicit Scalar(const V& field) : field_(field) {}
  void assignToDataValue(UA_DataValue* dataValue) const {
    viewScalar(dataValue, &field_, &UA_TYPES[UaTypeIndex<V>::value]);
  }

 private:
  const V& field_;
};

// The value of `dataValue` as a V; EnsureCorrectType's exception, naming `label`, when it is not
// one scalar of V's OPC UA type.
template <class V>
V scalarOf(const char* label, const UA_DataValue& dataValue) {
  const UA_DataType* type = &UA_TYPES[UaTypeIndex<V>::value];
  if (!UA_Variant_hasScalarType(&dataValue.value, type)) EnsureCorrectType(label, dataValue.value, type);
  return *static_cast<const V*>(dataValue.value.data);
}

}  // namespace vantor::corla::opcua::detail::binding
