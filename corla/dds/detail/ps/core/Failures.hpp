#pragma once
// How the DDS publish/subscribe entities report failures: a failed call into the DDS library is
// logged at ERROR and raised as std::runtime_error; its text names the step, then " Uri:" and the
// entity's URI where the step has one, then " code:" and the return code in decimal. Lines
// "marked with errMsg" carry "errMsg:" before the text, which the exception does not.

#include <cstdint>
#include <string>

#include <log4cplus/logger.h>

namespace vantor::corla::dds::detail::ps {

std::string withUri(const std::string& text, const std::string& uri);
std::string withCode(const std::string& text, std::int32_t code);

// Logs `message` at ERROR (after "errMsg:" when `errMsg`).
void reportError(const log4cplus::Logger& logger, const std::string& message, bool errMsg = false);

// Logs `message` at ERROR and raises it as std::runtime_error.
[[noreturn]] void raise(const log4cplus::Logger& logger, const std::string& message, bool errMsg = false);

// The same, raising IllegalStateException.
[[noreturn]] void raiseIllegalState(const log4cplus::Logger& logger, const std::string& message, bool errMsg = false);

// The logger of that name, made once per process and shared: log4cplus rewires the loggers below a
// new one without a lock that threads logging through them take.
const log4cplus::Logger& internalLogger();    // "tevra.corla.dds.internal"
const log4cplus::Logger& publisherLogger();   // "tevra.corla.dds.publisher"
const log4cplus::Logger& subscriberLogger();  // "tevra.corla.dds.subscriber"

}  // namespace vantor::corla::dds::detail::ps
