#pragma once
// Logging of the corla layer: named log4cplus loggers, configured once per process.

#include <string>

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

namespace vantor::corla::util {

// Initialises log4cplus once; when nothing is configured yet, logs WARN and above to stderr.
void initLogging();

// The named logger, after initLogging().
log4cplus::Logger getLogger(const std::string& name);

}  // namespace vantor::corla::util
