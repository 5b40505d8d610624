/*
 * Sets up log4cplus on the first request for a logger and hands out named loggers; getLogger runs
 * the set-up itself, so callers need not call initLogging before it.
 */
#include "vantor/corla/util/logging.hpp"

#include <mutex>

#include <log4cplus/consoleappender.h>
#include <log4cplus/initializer.h>
#include <log4cplus/layout.h>
#include <log4cplus/loglevel.h>

namespace vantor::corla::util {

void initLogging() {
  static std::once_flag once;
  std::call_once(once, [] {
    log4cplus::initialize();
    log4cplus::Logger root = log4cplus::Logger::getRoot();
    // A root logger that already has an appender keeps its appenders and level, so a configuration
    // made beforehand wins.
    if (root.getAllAppenders().empty()) {
      log4cplus::SharedAppenderPtr appender(new log4cplus::ConsoleAppender(true /* stderr */));
      appender->setLayout(std::make_unique<log4cplus::PatternLayout>("%D{%H:%M:%S.%q} %-5p %c - %m%n"));
      root.addAppender(appender);
      root.setLogLevel(log4cplus::WARN_LOG_LEVEL);
    }
  });
}

log4cplus::Logger getLogger(const std::string& name) {
  initLogging();
  return log4cplus::Logger::getInstance(name);
}

}  // namespace vantor::corla::util
