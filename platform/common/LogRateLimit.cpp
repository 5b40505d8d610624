/*
 * Admits up to linesPerSecond_ log lines per window and counts the refused ones, which the next
 * admitted line reports in its note.
 */
#include "vantor/corla/util/LogRateLimit.hpp"

namespace vantor::corla::util {

bool LogRateLimit::admit(std::string& note) {
  const auto now = Clock::now();
  std::lock_guard<std::mutex> lock(mutex_);
  if (now - windowStart_ >= std::chrono::seconds(1)) {
    windowStart_ = now;
    inWindow_ = 0;
  }
  if (inWindow_ >= linesPerSecond_) {
    ++suppressedSinceLine_;
    ++suppressedTotal_;
    return false;
  }
  ++inWindow_;
  note.clear();
  // The count outlives its window: with a limit of 2, five calls in one window leave 3 for the
  // next window's first line.
  if (suppressedSinceLine_ > 0) note = " (" + std::to_string(suppressedSinceLine_) + " similar lines suppressed)";
  suppressedSinceLine_ = 0;
  return true;
}

std::uint64_t LogRateLimit::suppressedTotal() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return suppressedTotal_;
}

}  // namespace vantor::corla::util
