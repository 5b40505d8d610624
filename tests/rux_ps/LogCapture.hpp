#pragma once
// Collects what the rux loggers ("tevra.corla.rux.*") write at WARN and above during a test.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <log4cplus/appender.h>
#include <log4cplus/logger.h>
#include <log4cplus/spi/loggingevent.h>

#include "vantor/corla/util/logging.hpp"

namespace ruxps {

// The captured logger is made before main: log4cplus rewires the loggers below a new logger
// without a lock that the threads logging through them take.
inline const log4cplus::Logger kCapturedLogger = vantor::corla::util::getLogger("tevra.corla.rux");

class LogCapture {
 public:
  struct Line {
    std::string logger;
    log4cplus::LogLevel level;
    std::string text;
  };

  LogCapture() : appender_(new Appender(*this)), logger_(kCapturedLogger) { logger_.addAppender(appender_); }
  ~LogCapture() { logger_.removeAppender(appender_); }

  std::vector<Line> lines() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }

  // The texts written at `level`, in order.
  std::vector<std::string> texts(log4cplus::LogLevel level) {
    std::vector<std::string> result;
    for (const auto& line : lines()) {
      if (line.level == level) result.push_back(line.text);
    }
    return result;
  }

  // A flood logged within a budget: waits (bounded) until a WARN line starting with `text` carries
  // the count of the similar lines suppressed, and returns how many lines started with `text`
  // (0 if none was summarised in time).
  std::size_t linesUntilSummarised(const std::string& text) {
    for (int wait = 0; wait < 50; ++wait) {
      std::size_t count = 0;
      bool summarised = false;
      for (const auto& line : texts(log4cplus::WARN_LOG_LEVEL)) {
        if (line.rfind(text, 0) != 0) continue;
        ++count;
        summarised = summarised || line.find("similar lines suppressed") != std::string::npos;
      }
      if (summarised) return count;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return 0;
  }

  // Waits (bounded) until a line with exactly `text` has been written at `level`.
  bool waitFor(log4cplus::LogLevel level, const std::string& text,
               std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] {
      return std::any_of(lines_.begin(), lines_.end(),
                         [&](const Line& line) { return line.level == level && line.text == text; });
    });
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
        owner_.lines_.push_back({event.getLoggerName(), event.getLogLevel(), event.getMessage()});
      }
      owner_.changed_.notify_all();
    }

   private:
    LogCapture& owner_;
  };

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Line> lines_;
  log4cplus::SharedAppenderPtr appender_;
  log4cplus::Logger logger_;
};

}  // namespace ruxps
