#pragma once
// Values of the record members for tests: the extremes each accessor type must keep, a non-default
// value derived from a seed, and a comparison that tells NaN, -0.0 and 0.0 apart.

#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

namespace kupolrax_values {

template <class T>
std::vector<T> extremes() {
  using limits = std::numeric_limits<T>;
  if constexpr (std::is_same_v<T, bool>) {
    return {true};
  } else if constexpr (std::is_floating_point_v<T>) {
    return {limits::quiet_NaN(), limits::infinity(), -limits::infinity(), -0.0, limits::denorm_min(), limits::max()};
  } else {
    return {limits::min(), limits::max()};
  }
}

// Differs from the default and, for most seeds, between members of one record.
template <class T>
T nonDefault(int seed) {
  if constexpr (std::is_same_v<T, bool>) {
    return true;
  } else if constexpr (std::is_floating_point_v<T>) {
    return seed * 1.5 - 100.25;
  } else if constexpr (std::is_signed_v<T>) {
    return static_cast<T>(-(seed * 131 + 7));
  } else {
    return static_cast<T>(seed * 977 + 3);
  }
}

// Equal as stored: bit for bit for doubles.
template <class T>
bool same(T a, T b) {
  if constexpr (std::is_floating_point_v<T>) {
    return std::memcmp(&a, &b, sizeof a) == 0;
  } else {
    return a == b;
  }
}

// At the default: false, 0, or +0.0.
template <class T>
bool isDefault(T value) {
  return same(value, T{});
}

}  // namespace kupolrax_values
