#pragma once
// The samples that one host of the two-host test publishes and the other expects: a preset with a
// few guide stars and one with many.

#include <vector>

#include "kupolix/KupolixSamples.hpp"

namespace two_host {

inline std::vector<generated::dds_::kupolix::PresetDataStruct> samples() {
  using generated::dds_::kupolix::PresetDataStruct;
  return {kupolix_samples::filled<PresetDataStruct>(2, 3), kupolix_samples::filled<PresetDataStruct>(7, 20)};
}

}  // namespace two_host
