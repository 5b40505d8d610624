// The protobuf-backed kupolix entities of rux: bytes as a subscriber or a server receives them,
// parsed into the entity of the structure the selector byte names, then read member by member
// (clone), written back and parsed again. What parsed once must serialize to bytes that parse.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <string>

#include "KupolixStructs.hpp"
#include "Quiet.hpp"
#include "kupolix/rux/KupolixRuxEntities.hpp"

namespace {

template <class Impl>
void readBack(const std::uint8_t* data, std::size_t size) {
  Impl entity;
  if (!entity.fromByteArray(data, size)) return;
  const auto copy = entity.clone();
  std::string bytes;
  if (!entity.toByteArray(bytes)) std::abort();  // it parsed complete: it must serialize
  Impl again;
  if (!again.fromByteArray(bytes)) std::abort();
  Impl assigned;
  assigned.copy(*copy);
  if (!assigned.toByteArray(bytes) || !again.fromByteArray(bytes)) std::abort();
}

using Reader = void (*)(const std::uint8_t*, std::size_t);
#define FUZZ_READER(name) &readBack<kupolix::rux::name##Impl>,
constexpr Reader kReaders[] = {FUZZ_KUPOLIX_STRUCTS(FUZZ_READER)};
#undef FUZZ_READER

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quietLogs();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  kReaders[data[0] % std::size(kReaders)](data + 1, size - 1);
  return 0;
}
