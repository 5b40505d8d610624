/*
 * Builds failure texts by plain appending and sends them to a logger. Both raise functions go
 * through reportError before they throw, so the log line exists even when a caller swallows the
 * exception.
 */
#include "corla/dds/detail/ps/core/Failures.hpp"

#include <stdexcept>

#include <log4cplus/loggingmacros.h>

#include "corla/CorlaException.hpp"
#include "vantor/corla/util/logging.hpp"

namespace vantor::corla::dds::detail::ps {

std::string withUri(const std::string& text, const std::string& uri) { return text + " Uri:" + uri; }

// Goes outside withUri to keep the order of the parts: withCode(withUri("Read failed", "a"), 4)
// gives "Read failed Uri:a code:4".
std::string withCode(const std::string& text, std::int32_t code) { return text + " code:" + std::to_string(code); }

void reportError(const log4cplus::Logger& logger, const std::string& message, bool errMsg) {
  LOG4CPLUS_ERROR(logger, (errMsg ? "errMsg:" : "") << message);
}

void raise(const log4cplus::Logger& logger, const std::string& message, bool errMsg) {
  reportError(logger, message, errMsg);
  throw std::runtime_error(message);
}

void raiseIllegalState(const log4cplus::Logger& logger, const std::string& message, bool errMsg) {
  reportError(logger, message, errMsg);
  throw IllegalStateException(message);
}

namespace {
// Runs from the static initialisers below, so logging is set up before the first logger is
// fetched.
log4cplus::Logger named(const char* name) {
  util::initLogging();
  return util::getLogger(name);
}
}  // namespace

const log4cplus::Logger& internalLogger() {
  // Concurrent first callers wait for this initialisation; if it throws, the next call tries
  // again.
  static const log4cplus::Logger logger = named("tevra.corla.dds.internal");
  return logger;
}

const log4cplus::Logger& publisherLogger() {
  static const log4cplus::Logger logger = named("tevra.corla.dds.publisher");
  return logger;
}

const log4cplus::Logger& subscriberLogger() {
  static const log4cplus::Logger logger = named("tevra.corla.dds.subscriber");
  return logger;
}

}  // namespace vantor::corla::dds::detail::ps
