#pragma once
// Millisecond arithmetic on source times and time-outs that come from peers and callers: it
// saturates instead of overflowing, so a wild timestamp or a huge time-out cannot wrap around.

#include <chrono>
#include <climits>

namespace vantor::corla::ps::queue::detail {

inline long saturatingAdd(long a, long b) {
  long sum;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  return b > 0 ? LONG_MAX : LONG_MIN;
}

inline long saturatingSub(long a, long b) {
  long difference;
  if (!__builtin_sub_overflow(a, b, &difference)) return difference;
  return b < 0 ? LONG_MAX : LONG_MIN;
}

// The steady-clock point `timeout` after `start`; a time-out beyond a century is taken as a century,
// which keeps the point representable for every wait primitive.
inline std::chrono::steady_clock::time_point deadlineAfter(std::chrono::steady_clock::time_point start,
                                                           std::chrono::milliseconds timeout) {
  constexpr std::chrono::milliseconds century = std::chrono::hours(24 * 365 * 100);
  return start + (timeout < century ? timeout : century);
}

}  // namespace vantor::corla::ps::queue::detail
