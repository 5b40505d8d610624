#pragma once
// Bytes of a protobuf message, for every rux entity. Presence is never checked on the way out (the
// checking serializers of protobuf abort the process on a missing required field) and always on
// the way in.

#include <cstddef>
#include <string>

namespace google::protobuf {
class MessageLite;
}
namespace zmq {
class message_t;
}

namespace vantor::corla::rux::detail::binding {

// Rebuilds `out` to the message's exact size and serializes into it. Errors of the ZeroMQ binding
// pass to the caller.
bool serialize(const google::protobuf::MessageLite& message, zmq::message_t& out);
bool serialize(const google::protobuf::MessageLite& message, std::string& out);

// The required fields of `message` that are not set, as protobuf names them ("timestamp,
// common.quality"); empty when the message is complete.
std::string missingRequiredFields(const google::protobuf::MessageLite& message);

// Replaces the content of `message` by `size` bytes; true when they parse into a complete message.
// A byte count beyond what protobuf takes is refused before the message is touched.
bool parse(google::protobuf::MessageLite& message, const void* bytes, std::size_t size);

}  // namespace vantor::corla::rux::detail::binding
