#pragma once
// Sequence members to and from plain vectors, for the entity tests.

#include <algorithm>
#include <utility>
#include <vector>

#include "corla/utility/shared_vector.hpp"

namespace ruxentities {

inline vantor::corla::shared_vector<const double> doubles(const std::vector<double>& values) {
  vantor::corla::shared_vector<double> storage(values.size());
  std::copy(values.begin(), values.end(), storage.begin());
  return freeze(std::move(storage));
}

inline std::vector<double> elements(const vantor::corla::shared_vector<const double>& values) {
  return {values.begin(), values.end()};
}

}  // namespace ruxentities
