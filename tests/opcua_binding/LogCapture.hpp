#pragma once
// Collects what the OPC UA loggers ("tevra.corla.opcua.*") write during a test.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include <log4cplus/appender.h>
#include <log4cplus/logger.h>
#include <log4cplus/spi/loggingevent.h>

#include "vantor/corla/util/logging.hpp"

namespace opcua_binding_test {

// Made before main: log4cplus rewires the loggers below a new logger without a lock that the
// threads logging through them take.
inline const log4cplus::Logger kCapturedLogger = vantor::corla::util::getLogger("tevra.corla.opcua");

class LogCapture {
 public:
  LogCapture() : appender_(new Appender(*this)), logger_(kCapturedLogger) { logger_.addAppender(appender_); }
  ~LogCapture() { logger_.removeAppender(appender_); }

  // Waits (bounded) until a line with exactly `text` has been written at `level`.
  bool waitFor(log4cplus::LogLevel level, const std::string& text,
               std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] {
      for (const auto& [l, t] : lines_) {
        if (l == level && t == text) return true;
      }
      return false;
    });
  }

  // The lines written so far at `level` that start with `prefix`.
  std::vector<std::string> linesStartingWith(log4cplus::LogLevel level, const std::string& prefix) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> found;
    for (const auto& [l, t] : lines_) {
      if (l == level && t.compare(0, prefix.size(), prefix) == 0) found.push_back(t);
    }
    return found;
  }

  // How many lines written at `level` begin with `prefix`.
  std::size_t count(log4cplus::LogLevel level, const std::string& prefix) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::size_t n = 0;
    for (const auto& [l, t] : lines_) n += l == level && t.rfind(prefix, 0) == 0;
    return n;
  }

 private:
  class Appender : public log4cplus::Appender {
   public:
    explicit Appender(LogCapture& owner) : owner_(owner) {}
    ~Appender() override { destructorImpl(); }
    void close() override {}

   protected:
    void append(const log4cplus::spi::InternalLoggingEvent& event) override {
      {
        std::lock_guard<std::mutex> lock(owner_.mutex_);
        owner_.lines_.emplace_back(event.getLogLevel(), event.getMessage());
      }
      owner_.changed_.notify_all();
    }

   private:
    LogCapture& owner_;
  };

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::pair<log4cplus::LogLevel, std::string>> lines_;
  log4cplus::SharedAppenderPtr appender_;
  log4cplus::Logger logger_;
};

}  // namespace opcua_binding_test
