/*
 * Converts protobuf messages to and from bytes with protobuf's partial calls, which leave
 * completeness to a separate step: missingRequiredFields tells a sender what is absent, and parse
 * makes the test itself after reading.
 */
#include "corla/rux/detail/binding/serialization.hpp"

#include <climits>

#include <google/protobuf/message_lite.h>
#include <zmq.hpp>

namespace vantor::corla::rux::detail::binding {

bool serialize(const google::protobuf::MessageLite& message, zmq::message_t& out) {
  const std::size_t size = message.ByteSizeLong();
  // The array call takes its size as an int, so a larger size would not survive the cast below;
  // `out` is still untouched here.
  if (size > static_cast<std::size_t>(INT_MAX)) return false;
  out.rebuild(size);
  return message.SerializePartialToArray(out.data(), static_cast<int>(size));
}

bool serialize(const google::protobuf::MessageLite& message, std::string& out) {
  return message.SerializePartialToString(&out);
}

std::string missingRequiredFields(const google::protobuf::MessageLite& message) {
  return message.IsInitialized() ? std::string() : message.InitializationErrorString();
}

bool parse(google::protobuf::MessageLite& message, const void* bytes, std::size_t size) {
  if (size > static_cast<std::size_t>(INT_MAX)) return false;
  // The partial parse does not log a missing required field, which the check below reports.
  return message.ParsePartialFromArray(bytes, static_cast<int>(size)) && message.IsInitialized();
}

}  // namespace vantor::corla::rux::detail::binding
