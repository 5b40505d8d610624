/*
 * Converts between std::chrono nanoseconds and the DDS pair of 32-bit seconds and unsigned
 * nanoseconds. Both directions are stateless and throw CorlaException for a value the other side
 * cannot express, rather than clamping it.
 */
#include "vantor/corla/dds/TimeConversion.hpp"

#include <cstdint>
#include <limits>
#include <string>

#include "corla/CorlaException.hpp"

namespace vantor::corla::dds::detail {

namespace {
constexpr std::int64_t kNanosPerSecond = 1000000000;
}

compat::dds::Duration_t ToDdsDurationT(std::chrono::nanoseconds duration) {
  const std::int64_t ns = duration.count();
  std::int64_t seconds = ns / kNanosPerSecond;
  std::int64_t nanos = ns % kNanosPerSecond;
  // Division truncates toward zero, so -1 ns arrives here as 0 s and -1 ns and leaves as -1 s and
  // 999999999 ns.
  if (nanos < 0) {  // round toward minus infinity, so that nanoseconds stay positive
    seconds -= 1;
    nanos += kNanosPerSecond;
  }
  // Tested after the borrow above, which can itself take seconds from the lowest 32-bit value to
  // one below it.
  if (seconds < std::numeric_limits<std::int32_t>::min() || seconds > std::numeric_limits<std::int32_t>::max()) {
    throw CorlaException("Duration of " + std::to_string(ns) + " ns is out of the range of a DDS duration");
  }
  return compat::dds::Duration_t(static_cast<std::int32_t>(seconds), static_cast<std::uint32_t>(nanos));
}

SysTime ToSysTime(const compat::rtps::Time_t& time) {
  // A nanosecond part of a full second or more is refused too, not carried into the seconds.
  if (time == ::eprosima::fastrtps::rtps::c_RTPSTimeInvalid || time == ::eprosima::fastrtps::rtps::c_RTPSTimeInfinite ||
      time.nanosec() >= kNanosPerSecond) {
    throw CorlaException("DDS time " + std::to_string(time.seconds()) + " s " + std::to_string(time.nanosec()) +
                         " ns is not a point in time");
  }
  // 32-bit seconds in nanoseconds fit well within 64 bits.
  return SysTime(std::chrono::nanoseconds(static_cast<std::int64_t>(time.seconds()) * kNanosPerSecond +
                                          static_cast<std::int64_t>(time.nanosec())));
}

}  // namespace vantor::corla::dds::detail
