#pragma once
// Helpers on data values: their time as seconds since the Unix epoch, and the type check of a value
// that is to be copied into a typed field.

#include <string>

#include "vantor/corla/opcua/UaTypes.hpp"

namespace vantor::corla::opcua::detail {

// An OPC UA date-time (100-ns intervals since 1601) and its picoseconds (10-ps intervals, 0..9999)
// as seconds since the Unix epoch. A date-time of 0 means "no time" and gives 0.
double unixTimestamp(UA_DateTime dateTime, UA_UInt16 picoseconds);

// The newest source timestamp of the response's results, in seconds since the Unix epoch; results
// without a source timestamp do not count, and 0 means that none carries one.
double maxDataTimestamp(const UA_ReadResponse& response);

}  // namespace vantor::corla::opcua::detail

namespace vantor::corla::opcua::detail::binding {

// Raises vantor::corla::CorlaException, whose text starts with `label`, unless the variant holds
// exactly one value (a scalar) of `expected`.
void EnsureCorrectType(const std::string& label, const UA_Variant& variant, const UA_DataType* expected);

}  // namespace vantor::corla::opcua::detail::binding
