#include "vantor/corla/opcua/DataValues.hpp"

#include "corla/CorlaException.hpp"

namespace vantor::corla::opcua::detail {

double unixTimestamp(UA_DateTime dateTime, UA_UInt16 picoseconds) {
  if (dateTime == 0) return 0.0;
  // Whole seconds and the fraction apart, so the fraction keeps its precision; the epoch is a whole
  // number of seconds, taken off after the split so that no date-time of the wire overflows.
  std::int64_t seconds = dateTime / UA_DATETIME_SEC;
  std::int64_t ticks = dateTime % UA_DATETIME_SEC;
  if (ticks < 0) {
    ticks += UA_DATETIME_SEC;
    --seconds;
  }
  seconds -= UA_DATETIME_UNIX_EPOCH / UA_DATETIME_SEC;
  return static_cast<double>(seconds) + (static_cast<double>(ticks) + static_cast<double>(picoseconds) / 10000.0) /
                                            static_cast<double>(UA_DATETIME_SEC);
}

double maxDataTimestamp(const UA_ReadResponse& response) {
  double newest = 0.0;
  bool found = false;
  for (size_t i = 0; i < response.resultsSize; ++i) {
    const UA_DataValue& dv = response.results[i];
    // A server timestamp changes on every read, so it cannot tell whether the value changed.
    if (!dv.hasSourceTimestamp) continue;
    const double t = unixTimestamp(dv.sourceTimestamp, dv.hasSourcePicoseconds ? dv.sourcePicoseconds : 0);
    if (!found || t > newest) newest = t;
    found = true;
  }
  return newest;
}

}  // namespace vantor::corla::opcua::detail

namespace vantor::corla::opcua::detail::binding {

void EnsureCorrectType(const std::string& label, const UA_Variant& variant, const UA_DataType* expected) {
  const std::string wanted = expected ? expected->typeName : "(no type)";
  if (variant.type == nullptr || variant.data == nullptr) {
    throw CorlaException(label + ": no value, expected one " + wanted);
  }
  if (!UA_Variant_isScalar(&variant)) {
    throw CorlaException(label + ": an array of " + std::to_string(variant.arrayLength) + " " + variant.type->typeName +
                         ", expected one " + wanted);
  }
  if (variant.type != expected) {
    throw CorlaException(label + ": a " + variant.type->typeName + ", expected a " + wanted);
  }
}

}  // namespace vantor::corla::opcua::detail::binding
