#pragma once
// Typed reads of the middleware properties of OPC UA entities.

#include <string>

#include "vantor/corla/Corla.hpp"

namespace vantor::corla::opcua::detail {

// The property `key` as a V (int or bool), `fallback` when it is missing. A value that does not
// convert (decimal digits within 32 bits for int, "0" or "1" for bool) raises std::runtime_error
// `invalid value for CORLA property "<key>": <value>`.
template <class V>
V getCorlaProperty(const Corla::Properties& properties, const std::string& key, V fallback);

extern template int getCorlaProperty<int>(const Corla::Properties&, const std::string&, int);
extern template bool getCorlaProperty<bool>(const Corla::Properties&, const std::string&, bool);

}  // namespace vantor::corla::opcua::detail
