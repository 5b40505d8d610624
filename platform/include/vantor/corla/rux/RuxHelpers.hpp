#pragma once
// Frame, URI and property helpers of the rux transport, shared by its entities and its server.

#include <cstdint>
#include <string>
#include <vector>

#include <zmq.hpp>

#include "vantor/corla/Corla.hpp"

namespace vantor::corla::rux::detail {

// Version of the transport's wire format, carried in frame 0 of every message.
constexpr unsigned RUX_VERSION = 1;

// Frame 0 of every message: 8 bytes, the topic id then RUX_VERSION, both big-endian. Subscribers
// filter on the whole frame, so peers of another version never reach each other's topics.
std::string createFrame0(std::uint32_t topicIdHash);

// Topic id and version of a frame 0; a frame shorter than 8 bytes raises CorlaException.
std::uint32_t getFrame0TopicId(const std::string& frame0);
unsigned getFrame0Version(const std::string& frame0);

// A printable identifier of a topic (frame 0 in hexadecimal).
std::string getSubscriberId(const std::string& frame0);

// Socket calls that a signal reaching the thread interrupts (EINTR) are retried, so that an
// interruption never drops or splits a message. As cppzmq's own: empty when the call would block
// (EAGAIN), zmq::error_t on any other failure. Every read and send of the transport goes through
// these.
zmq::recv_result_t receiveFrame(zmq::socket_t& socket, zmq::message_t& frame, zmq::recv_flags flags);
zmq::send_result_t sendFrame(zmq::socket_t& socket, zmq::message_t& frame, zmq::send_flags flags);
zmq::send_result_t sendFrame(zmq::socket_t& socket, zmq::const_buffer frame, zmq::send_flags flags);
// ZMQ_EVENTS, which processes the socket's pending commands and so may be interrupted as well.
int socketEvents(zmq::socket_t& socket);
// Every frame of the next message, without blocking (the frames of a message arrive together);
// false, with `frames` empty, when none waits. `frames` keeps its room for the next message.
bool receiveMessage(zmq::socket_t& socket, std::vector<zmq::message_t>& frames);

// The next frame of the message being read, without blocking; CorlaException when there is none.
std::string readFrame(zmq::socket_t& socket);

// CorlaException unless another frame of the current message follows.
void requireMoreFrames(zmq::socket_t& socket);

bool getSocketHasRcvMore(zmq::socket_t& socket);

// Drops the frames left in the current message (none when the last frame was read).
void discardFrames(zmq::socket_t& socket);

// The socket's routing id.
std::string getSocketIdentity(zmq::socket_t& socket);

// Refuses, with CorlaException naming the URI, a URI that does not parse, whose scheme is not a rux
// scheme ("rux.ps", "rux.rr"), or that lacks an authority (when `needAuthority`) or a path (when
// `needPath`). Publishers check with (true, true), subscribers with (false, true), clients with
// (true, false); registering a subscriber or client without an authority fails there.
void checkRuxUri(const std::string& uri, bool needAuthority, bool needPath);

// Boolean property ("true"/"false", "1"/"0", "yes"/"no", "on"/"off"), or `defaultValue` when absent;
// another value raises std::runtime_error.
bool getCorlaBoolProperty(const Corla::Properties& properties, const std::string& key, bool defaultValue);

}  // namespace vantor::corla::rux::detail
