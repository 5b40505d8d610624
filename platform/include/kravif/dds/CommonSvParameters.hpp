#pragma once
// The DDS form of the kravif common status block, an appendable structure registered as
// "generated::dds_::kravif::CommonSvParameters".

#include <string>

#include "corla/dds/cdr/Xcdr.hpp"
#include "corla/dds/compat/TypeIdentifierPair.hpp"

namespace generated::dds_::kravif {

struct CommonSvParameters {
  double timestamp = 0.0;
  bool quality = false;
  std::string display_value;

  bool operator==(const CommonSvParameters& other) const {
    return timestamp == other.timestamp && quality == other.quality && display_value == other.display_value;
  }
  bool operator!=(const CommonSvParameters& other) const { return !(*this == other); }
};

constexpr auto xcdrLayout(const CommonSvParameters*) {
  return ::vantor::corla::dds::cdr::appendableStruct(&CommonSvParameters::timestamp, &CommonSvParameters::quality,
                                                     &CommonSvParameters::display_value);
}

// Registers the type object (once) and fills `ids` with its identifiers.
void register_CommonSvParameters_type_identifier(::vantor::corla::dds::compat::xtypes::TypeIdentifierPair& ids);

}  // namespace generated::dds_::kravif
