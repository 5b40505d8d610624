#pragma once
// Deadlines of waits that saturate instead of overflowing for huge time-outs: a time-out beyond what
// the steady clock can reach waits without end.

#include <chrono>

namespace vantor::corla {

inline std::chrono::steady_clock::time_point saturatedDeadline(std::chrono::steady_clock::time_point now,
                                                               std::chrono::milliseconds timeout) {
  using Clock = std::chrono::steady_clock;
  if (timeout.count() <= 0) return now;
  const auto room = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::time_point::max() - now);
  return timeout >= room ? Clock::time_point::max() : now + std::chrono::duration_cast<Clock::duration>(timeout);
}

}  // namespace vantor::corla
