#pragma once
// A budget of log lines per second for what outside peers can cause at will (malformed messages,
// refused requests), so that a flood cannot fill a disk. Lines over the budget are counted, and the
// next line written says how many were left out.

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

namespace vantor::corla::util {

class LogRateLimit {
 public:
  explicit LogRateLimit(unsigned linesPerSecond = 10) : linesPerSecond_(linesPerSecond) {}
  LogRateLimit(const LogRateLimit&) = delete;
  LogRateLimit& operator=(const LogRateLimit&) = delete;

  // True when a line may be written now; `note` is then "" or " (N similar lines suppressed)", to
  // append to it. False counts the line as suppressed. Thread-safe.
  bool admit(std::string& note);

  // Lines suppressed since construction.
  std::uint64_t suppressedTotal() const;

 private:
  using Clock = std::chrono::steady_clock;

  const unsigned linesPerSecond_;
  mutable std::mutex mutex_;
  Clock::time_point windowStart_{};
  unsigned inWindow_ = 0;
  std::uint64_t suppressedSinceLine_ = 0;
  std::uint64_t suppressedTotal_ = 0;
};

}  // namespace vantor::corla::util

// Logs like LOG4CPLUS_WARN and its kin when `limit` admits the line, with the suppression note.
#define CORLA_LOG_LIMITED(limit, level, logger, text)                           \
  do {                                                                          \
    std::string corlaLimitNote_;                                                \
    if ((limit).admit(corlaLimitNote_)) level(logger, text << corlaLimitNote_); \
  } while (false)
