/*
 * Wraps ZeroMQ calls so that a signal's EINTR is retried while other errors still throw, and
 * builds and reads the 8-byte frame 0. A message is taken whole by receiveMessage, or step by step
 * with readFrame, getSocketHasRcvMore and discardFrames, which rely on the socket's position
 * within the current message. Each receive also notes, per thread, whether it found nothing, for
 * lastReceiveFoundEmpty to report.
 */
#include "vantor/corla/rux/RuxHelpers.hpp"

#include "LastReceive.hpp"

#include <cerrno>

#include "corla/CorlaException.hpp"
#include "network/uri.hpp"
#include "vantor/corla/util/util.hpp"

namespace vantor::corla::rux::detail {

namespace {

constexpr std::size_t kFrame0Size = 8;

// Highest byte first whatever the host's byte order: 0x01020304 is appended as 01 02 03 04.
void putBigEndian(std::string& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

std::uint32_t getBigEndian(const std::string& frame, std::size_t offset) {
  // The whole frame is required even for the topic id at offset 0, so 4 bytes alone throw. Bytes
  // beyond the eighth are ignored.
  if (frame.size() < kFrame0Size) {
    throw CorlaException("Frame 0 is " + std::to_string(frame.size()) + " bytes long, expected at least 8");
  }
  std::uint32_t value = 0;
  // Without the unsigned cast, a byte of 0x80 or more would sign-extend where char is signed and
  // spoil the higher bits.
  for (std::size_t i = 0; i < 4; ++i) value = (value << 8) | static_cast<unsigned char>(frame[offset + i]);
  return value;
}

}  // namespace

// Bytes 0 to 3 hold the topic id hash and bytes 4 to 7 the version, the offsets the two getters
// read.
std::string createFrame0(std::uint32_t topicIdHash) {
  std::string frame;
  frame.reserve(kFrame0Size);
  putBigEndian(frame, topicIdHash);
  putBigEndian(frame, RUX_VERSION);
  return frame;
}

std::uint32_t getFrame0TopicId(const std::string& frame0) { return getBigEndian(frame0, 0); }

unsigned getFrame0Version(const std::string& frame0) { return getBigEndian(frame0, 4); }

std::string getSubscriberId(const std::string& frame0) { return util::hexStr(frame0); }

namespace {
thread_local const void* foundEmpty = nullptr;  // the socket of the thread's last receive, when it found nothing
}  // namespace

zmq::recv_result_t receiveFrame(zmq::socket_t& socket, zmq::message_t& frame, zmq::recv_flags flags) {
  // Cleared first, so a receive that throws does not leave an earlier empty result standing.
  foundEmpty = nullptr;
  for (;;) {
    try {
      zmq::recv_result_t result = socket.recv(frame, flags);
      if (!result) foundEmpty = socket.handle();
      return result;
    } catch (const zmq::error_t& e) {
      if (e.num() != EINTR) throw;
    }
  }
}

bool lastReceiveFoundEmpty(const zmq::socket_t& socket) {
  // The null test matters: a closed socket's handle is null too and would otherwise equal the
  // cleared mark.
  return foundEmpty != nullptr && foundEmpty == socket.handle();
}

void forgetLastReceive() { foundEmpty = nullptr; }

zmq::send_result_t sendFrame(zmq::socket_t& socket, zmq::message_t& frame, zmq::send_flags flags) {
  for (;;) {
    try {
      // A result without a value means the frame was not queued, as when dontwait meets a full
      // queue; callers have to test it.
      return socket.send(frame, flags);
    } catch (const zmq::error_t& e) {
      if (e.num() != EINTR) throw;
    }
  }
}

zmq::send_result_t sendFrame(zmq::socket_t& socket, zmq::const_buffer frame, zmq::send_flags flags) {
  for (;;) {
    try {
      return socket.send(frame, flags);
    } catch (const zmq::error_t& e) {
      if (e.num() != EINTR) throw;
    }
  }
}

int socketEvents(zmq::socket_t& socket) {
  for (;;) {
    try {
      return socket.get(zmq::sockopt::events);
    } catch (const zmq::error_t& e) {
      if (e.num() != EINTR) throw;
    }
  }
}

// Returns false with frames empty when no message waits; otherwise frames holds all parts of one
// message.
bool receiveMessage(zmq::socket_t& socket, std::vector<zmq::message_t>& frames) {
  frames.clear();
  frames.emplace_back();
  if (!receiveFrame(socket, frames.back(), zmq::recv_flags::dontwait)) {
    frames.clear();
    return false;
  }
  // ZeroMQ delivers a multipart message as a whole, so once the first part is here the blocking
  // receives for the rest do not wait on the network.
  while (frames.back().more()) {
    frames.emplace_back();
    (void)receiveFrame(socket, frames.back(), zmq::recv_flags::none);
  }
  return true;
}

std::string readFrame(zmq::socket_t& socket) {
  zmq::message_t frame;
  // Does not wait: having nothing to read is an error here, so check getSocketHasRcvMore first.
  if (!receiveFrame(socket, frame, zmq::recv_flags::dontwait)) throw CorlaException("No frame to read");
  return frame.to_string();
}

void requireMoreFrames(zmq::socket_t& socket) {
  if (!getSocketHasRcvMore(socket)) throw CorlaException("Malformed message: missing frames");
}

bool getSocketHasRcvMore(zmq::socket_t& socket) { return socket.get(zmq::sockopt::rcvmore); }

// Drops the unread rest of the current message, so that the next receive starts at a new one. Does
// nothing when the last part has been read.
void discardFrames(zmq::socket_t& socket) {
  while (getSocketHasRcvMore(socket)) {
    zmq::message_t frame;
    if (!receiveFrame(socket, frame, zmq::recv_flags::dontwait)) return;
  }
}

std::string getSocketIdentity(zmq::socket_t& socket) { return socket.get(zmq::sockopt::routing_id); }

void checkRuxUri(const std::string& uri, bool needAuthority, bool needPath) {
  util::checkUri(uri, needAuthority, needPath);
  const network::uri parsed(uri);
  if (parsed.scheme() != "rux.ps" && parsed.scheme() != "rux.rr") {
    throw CorlaException("URI '" + uri + "' is not a rux URI (rux.ps or rux.rr)");
  }
  // An authority may lack a port or a host; "host" alone is not enough to connect or bind to.
  if (needAuthority && (parsed.host().empty() || parsed.port().empty())) {
    throw CorlaException("URI '" + uri + "' has no host:port");
  }
}

bool getCorlaBoolProperty(const Corla::Properties& properties, const std::string& key, bool defaultValue) {
  return util::getBoolProperty(properties, key, defaultValue);
}

}  // namespace vantor::corla::rux::detail
