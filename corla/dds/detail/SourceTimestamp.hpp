#pragma once
// The source timestamp that a publisher gives a sample: seconds since the Unix epoch as a double,
// turned into the DDS library's time (whole seconds rounded down, nanoseconds 0 .. 999999999).

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "corla/CorlaException.hpp"
#include "corla/dds/compat/Types.hpp"

namespace vantor::corla::dds::detail {

// Refuses with CorlaException what no DDS time can hold: not a number, an infinity, or seconds
// outside 32 bits (before 1901-12-13T20:45:52Z, or from 2038-01-19T03:14:08Z on).
inline compat::dds::Time_t toDdsTime(double seconds) {
  const double whole = std::floor(seconds);
  if (!(whole >= std::numeric_limits<std::int32_t>::min() && whole <= std::numeric_limits<std::int32_t>::max())) {
    throw CorlaException("Timestamp " + std::to_string(seconds) + " is out of the range of a DDS time");
  }
  // The fraction is below 1, but rounding of the product could still reach a whole second.
  const double nanos = std::trunc((seconds - whole) * 1e9);
  return compat::dds::Time_t(static_cast<std::int32_t>(whole),
                             nanos < 999999999.0 ? static_cast<std::uint32_t>(nanos) : 999999999u);
}

}  // namespace vantor::corla::dds::detail
