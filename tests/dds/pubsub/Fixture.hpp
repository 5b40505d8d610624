#pragma once
// Helpers of the DDS publish/subscribe tests: entities made as an application makes them, through
// the corla layer's creation by name; the lines the "tevra.corla.dds" loggers write; bounded waits.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <log4cplus/appender.h>
#include <log4cplus/logger.h>
#include <log4cplus/spi/loggingevent.h>

#include "kupolix/Kupolix.hpp"
#include "kupolix/dds/KupolixDdsEntities.hpp"
#include "vantor/corla/TevraFactory.hpp"
#include "vantor/corla/util/logging.hpp"

namespace ddsps {

using namespace std::chrono_literals;
namespace ps = vantor::corla::ps;
namespace ddsimpl = generated::ddsimpl::kupolix;
namespace dds_ = generated::dds_::kupolix;
using vantor::corla::Corla;
using vantor::corla::TevraFactory;
using vantor::corla::qos::QoSList;

// The captured logger is made before main: log4cplus rewires the loggers below a new logger
// without a lock that the threads logging through them take.
inline const log4cplus::Logger kCapturedLogger = vantor::corla::util::getLogger("tevra.corla.dds");

// What the DDS loggers write, at every level, while it lives.
class LogCapture {
 public:
  struct Line {
    std::string logger;
    log4cplus::LogLevel level;
    std::string text;
  };

  LogCapture() : appender_(new Appender(*this)), logger_(kCapturedLogger) {
    logger_.setLogLevel(log4cplus::TRACE_LOG_LEVEL);
    logger_.addAppender(appender_);
  }
  ~LogCapture() {
    logger_.removeAppender(appender_);
    logger_.setLogLevel(log4cplus::NOT_SET_LOG_LEVEL);
  }

  std::vector<Line> lines() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }

  // The texts written at `level` by `logger`, in order.
  std::vector<std::string> texts(log4cplus::LogLevel level, const std::string& logger) {
    std::vector<std::string> result;
    for (const auto& line : lines()) {
      if (line.level == level && line.logger == logger) result.push_back(line.text);
    }
    return result;
  }

  bool has(log4cplus::LogLevel level, const std::string& logger, const std::string& text) {
    const auto all = texts(level, logger);
    return std::find(all.begin(), all.end(), text) != all.end();
  }

 private:
  class Appender : public log4cplus::Appender {
   public:
    explicit Appender(LogCapture& owner) : owner_(owner) {}
    ~Appender() override { destructorImpl(); }
    void close() override {}

   protected:
    void append(const log4cplus::spi::InternalLoggingEvent& event) override {
      std::lock_guard<std::mutex> lock(owner_.mutex_);
      owner_.lines_.push_back({event.getLoggerName(), event.getLogLevel(), event.getMessage()});
    }

   private:
    LogCapture& owner_;
  };

  std::mutex mutex_;
  std::vector<Line> lines_;
  log4cplus::SharedAppenderPtr appender_;
  log4cplus::Logger logger_;
};

// A URI of the test's domain with a topic of its own in this process.
inline std::string uriOf(const std::string& topic, const std::string& domain = DDS_PS_DOMAIN) {
  return "dds.ps://" + domain + "/" + topic + "_" + std::to_string(getpid());
}

inline TevraFactory& factory() {
  static TevraFactory instance;
  return instance;
}

// Polls `done` until it holds or `timeout` is over; whether it holds.
inline bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 5s) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// Ends the test program with a failure when its scope is not left within `budget`: a hang fails
// the run at once instead of blocking it.
class Watchdog {
 public:
  Watchdog(std::chrono::milliseconds budget, std::string what)
      : thread_([this, budget, what = std::move(what)] {
          std::unique_lock<std::mutex> lock(mutex_);
          if (!left_.wait_for(lock, budget, [this] { return done_; })) {
            std::fprintf(stderr, "HANG: %s did not end within %lld ms\n", what.c_str(),
                         static_cast<long long>(budget.count()));
            std::fflush(stderr);
            std::_Exit(3);
          }
        }) {}
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    left_.notify_one();
    thread_.join();
  }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

 private:
  std::mutex mutex_;
  std::condition_variable left_;
  bool done_ = false;
  std::thread thread_;
};

// The sample of a received entity.
template <class ST, class T>
const typename ST::DdsType& sampleOf(const T& entity) {
  return dynamic_cast<const ST&>(entity).sample();
}

// A new entity of the publisher holding `sample`.
template <class ST, class T>
std::shared_ptr<T> entityOf(ps::Publisher<T>& publisher, const typename ST::DdsType& sample) {
  auto entity = publisher.createDataEntity();
  dynamic_cast<ST&>(*entity) = sample;
  return entity;
}

template <class Exception, class F>
std::string thrownText(F&& f) {
  try {
    f();
  } catch (const Exception& e) {
    return e.what();
  }
  return "(nothing thrown)";
}

}  // namespace ddsps
