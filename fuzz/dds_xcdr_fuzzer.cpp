// The XCDR decoder with the generated kupolix DDS types: a serialized payload as a DDS reader
// receives it (encapsulation header, then the body in any XCDR1 or XCDR2 encoding), decoded by the
// topic data type of the structure the selector byte names. A sample that decodes must encode in
// both representations and decode again.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "KupolixStructs.hpp"
#include "Quiet.hpp"
#include "corla/dds/compat/Types.hpp"
#include "kupolix/dds/KupolixDdsTopicDataTypes.hpp"

namespace {

namespace compat = vantor::corla::dds::compat;

template <class PubSubType>
void decode(const std::uint8_t* data, std::size_t size) {
  static PubSubType type;
  using Sample = typename PubSubType::Sample;
  compat::rtps::SerializedPayload_t payload(static_cast<std::uint32_t>(size));
  if (size > 0) std::memcpy(payload.data, data, size);
  payload.length = static_cast<std::uint32_t>(size);
  Sample sample;
  if (!type.deserialize(payload, &sample)) return;
  for (const auto representation : {compat::dds::XCDR_DATA_REPRESENTATION, compat::dds::XCDR2_DATA_REPRESENTATION}) {
    compat::rtps::SerializedPayload_t written(type.calculate_serialized_size(&sample, representation));
    Sample again;
    if (!type.serialize(&sample, written, representation) || !type.deserialize(written, &again)) std::abort();
  }
}

using Decode = void (*)(const std::uint8_t*, std::size_t);
#define FUZZ_DECODE(name) &decode<generated::dds_::kupolix::name##PubSubType>,
constexpr Decode kDecoders[] = {FUZZ_KUPOLIX_STRUCTS(FUZZ_DECODE)};
#undef FUZZ_DECODE

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quietLogs();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  kDecoders[data[0] % std::size(kDecoders)](data + 1, size - 1);
  return 0;
}
