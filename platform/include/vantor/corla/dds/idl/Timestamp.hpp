#pragma once
// The DDS form of the corla timestamp: seconds since the Unix epoch, an appendable structure
// registered as "generated::dds_::vantor::corla::types::Timestamp".

#include "corla/dds/cdr/Xcdr.hpp"
#include "corla/dds/compat/TypeIdentifierPair.hpp"

namespace generated::dds_::vantor::corla::types {

struct Timestamp {
  double timestamp = 0.0;

  bool operator==(const Timestamp& other) const { return timestamp == other.timestamp; }
  bool operator!=(const Timestamp& other) const { return !(*this == other); }
};

constexpr auto xcdrLayout(const Timestamp*) {
  return ::vantor::corla::dds::cdr::appendableStruct(&Timestamp::timestamp);
}

// Registers the type object (once) and fills `ids` with its identifiers.
void register_Timestamp_type_identifier(::vantor::corla::dds::compat::xtypes::TypeIdentifierPair& ids);

}  // namespace generated::dds_::vantor::corla::types
