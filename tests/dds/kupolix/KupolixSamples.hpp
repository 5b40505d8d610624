#pragma once
// Samples of the kupolix DDS types with a non-default value in every member, made from the layout
// each sample class declares: numbers and enumerations derived from a seed, strings of lengths that
// differ modulo 4, and sequences of a chosen length (nested sequences too).

#include <cstddef>
#include <cstdint>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "corla/dds/cdr/Xcdr.hpp"
#include "kupolix/dds/KupolixDdsPlaceholders.hpp"
#include "kupolix/dds/KupolixDdsTypes.hpp"

namespace kupolix_samples {

namespace cdr = vantor::corla::dds::cdr;

template <class T>
void fill(T& sample, int seed, std::size_t length);

template <class M>
void fillMember(M& member, int seed, std::size_t length) {
  if constexpr (std::is_same_v<M, bool>) {
    member = seed % 2 == 1;
  } else if constexpr (std::is_floating_point_v<M>) {
    member = static_cast<M>(seed * 1.25 - 40.5);
  } else if constexpr (std::is_integral_v<M>) {
    member = static_cast<M>(std::is_signed_v<M> ? -(seed * 37 + 1) : seed * 977 + 3);
  } else if constexpr (std::is_enum_v<M>) {
    member = static_cast<M>(static_cast<std::uint32_t>(seed) % xcdrEnumLiteralCount(M{}));
  } else if constexpr (std::is_same_v<M, std::string>) {
    member = std::string(static_cast<std::size_t>(seed % 4) + length, static_cast<char>('a' + seed % 26));
  } else if constexpr (cdr::detail::IsVector<M>::value) {
    member.resize(length);
    for (std::size_t i = 0; i < length; ++i) fillMember(member[i], seed + static_cast<int>(i) + 1, length / 2);
  } else {
    fill(member, seed, length);
  }
}

template <class T>
void fill(T& sample, int seed, std::size_t length) {
  int index = 0;
  std::apply([&](auto... member) { (fillMember(sample.*member, seed + 5 * index++, length), ...); },
             cdr::detail::layoutOf<T>().members);
}

template <class T>
T filled(int seed, std::size_t length) {
  T sample;
  fill(sample, seed, length);
  return sample;
}

}  // namespace kupolix_samples
