#pragma once
// Targets run millions of inputs, most of them malformed: the layer's logs would cost more than
// the parsing. Fatal messages still show.

#include <log4cplus/logger.h>

#include "vantor/corla/util/logging.hpp"

namespace fuzz {

inline void quietLogs() {
  vantor::corla::util::initLogging();
  log4cplus::Logger::getRoot().setLogLevel(log4cplus::FATAL_LOG_LEVEL);
}

}  // namespace fuzz
