#pragma once
// Raw ZeroMQ ends for driving the binding frame by frame: a DEALER that plays a client towards a
// server, a ROUTER that plays a server towards a client, and the frames and replies they exchange.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <zmq.hpp>

#include "Rrtest.pb.h"
#include "rux.pb.h"
#include "vantor/corla/rux/RuxHelpers.hpp"
#include "vantor/corla/util/util.hpp"

namespace rrtest::testing {

using Frames = std::vector<std::string>;
using vantor::corla::rux::rr::ReplyHeader;
using vantor::corla::rux::rr::RuxHeader;

inline std::string serviceFrame(const std::string& service) {
  return vantor::corla::rux::detail::createFrame0(vantor::corla::util::topicNameHash("/" + service));
}

inline std::string requestHeader(std::int32_t sequence, std::optional<std::uint32_t> typeHash) {
  RuxHeader header;
  header.set_sequence_number(sequence);
  if (typeHash) header.set_type_hash(*typeHash);
  return header.SerializeAsString();
}

// A length-delimited protobuf field, for messages the generated classes refuse to build.
inline std::string field(int number, const std::string& bytes) {
  std::string out;
  for (unsigned tag = static_cast<unsigned>(number) << 3 | 2;; tag >>= 7) {
    if (tag < 0x80) {
      out.push_back(static_cast<char>(tag));
      break;
    }
    out.push_back(static_cast<char>((tag & 0x7F) | 0x80));
  }
  out.push_back(static_cast<char>(bytes.size()));  // short fields only
  return out + bytes;
}

// The request bytes of a Probe call message.
inline std::string probeRequest(const generated::rux::rrtest::Probe_Call& call) {
  generated::rux::rrtest::Probe_Request request;
  request.mutable_header();
  *request.mutable_data() = call;
  return request.SerializePartialAsString();
}

inline std::string echoRequest(const std::string& text) {
  generated::rux::rrtest::Probe_Call call;
  call.mutable_echo()->set_text(text);
  return probeRequest(call);
}

// Receives one whole message, or nothing within the time-out.
inline std::optional<Frames> receive(zmq::socket_t& socket, std::chrono::milliseconds timeout) {
  zmq::pollitem_t item{socket.handle(), 0, ZMQ_POLLIN, 0};
  if (zmq::poll(&item, 1, timeout) <= 0) return std::nullopt;
  Frames frames;
  zmq::message_t frame;
  do {
    (void)socket.recv(frame);
    frames.push_back(frame.to_string());
  } while (socket.get(zmq::sockopt::rcvmore));
  return frames;
}

inline void send(zmq::socket_t& socket, const Frames& frames) {
  for (std::size_t i = 0; i < frames.size(); ++i) {
    socket.send(zmq::buffer(frames[i]), i + 1 < frames.size() ? zmq::send_flags::sndmore : zmq::send_flags::none);
  }
}

// What a reply frame says: a Probe reply, or a bare reply header.
struct Answer {
  int code = -1;
  std::optional<std::string> message;
  std::optional<generated::rux::rrtest::Probe_Return> data;
};

inline Answer parseAnswer(const std::string& bytes) {
  Answer answer;
  generated::rux::rrtest::Probe_Reply reply;
  ReplyHeader bare;
  const ReplyHeader* header = &bare;
  if (reply.ParsePartialFromString(bytes) && reply.IsInitialized()) {
    header = &reply.header();
    if (reply.has_data()) answer.data = reply.data();
  } else if (!bare.ParsePartialFromString(bytes) || !bare.IsInitialized()) {
    return answer;
  }
  answer.code = header->completion_code();
  if (header->has_message()) answer.message = header->message();
  return answer;
}

// A client's end towards a server: a DEALER connected to it.
class RawClient {
 public:
  explicit RawClient(const std::string& endpoint) : socket_(context_, zmq::socket_type::dealer) {
    socket_.set(zmq::sockopt::linger, 0);
    socket_.connect(endpoint);
  }

  // Sends [frame 0 of the service, header, extra frames...] and returns the reply's frames.
  std::optional<Frames> call(const Frames& frames, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    send(socket_, frames);
    return receive(socket_, timeout);
  }

 private:
  zmq::context_t context_{1};
  zmq::socket_t socket_;
};

// A server's end towards a client: a ROUTER on a loopback port (an ephemeral one unless given) that
// the test answers by hand.
class ScriptedServer {
 public:
  explicit ScriptedServer(const std::string& endpoint = "tcp://127.0.0.1:0")
      : socket_(context_, zmq::socket_type::router) {
    socket_.set(zmq::sockopt::linger, 0);
    socket_.bind(endpoint);
    endpoint_ = socket_.get(zmq::sockopt::last_endpoint);
  }

  const std::string& endpoint() const { return endpoint_; }

  std::string uri(const std::string& service = "Probe") const {
    return "rux.rr://" + endpoint_.substr(endpoint_.find("://") + 3) + "/" + service;
  }

  // The next request: [peer, frame 0, header, request].
  std::optional<Frames> next(std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    return receive(socket_, timeout);
  }

  // Answers `request` with the given frames after the peer's routing id.
  void answer(const Frames& request, const Frames& frames) {
    Frames routed{request.at(0)};
    routed.insert(routed.end(), frames.begin(), frames.end());
    send(socket_, routed);
  }

  // A well-formed reply to `request`: its frame 0 and sequence number, then `payload`.
  void reply(const Frames& request, const std::string& payload) {
    RuxHeader header;
    RuxHeader received;
    received.ParseFromString(request.at(2));
    header.set_sequence_number(received.sequence_number());
    answer(request, {vantor::corla::rux::detail::createFrame0(vantor::corla::util::topicNameHash("/Probe")),
                     header.SerializeAsString(), payload});
  }

  void close() { socket_.close(); }

 private:
  zmq::context_t context_{1};
  zmq::socket_t socket_;
  std::string endpoint_;
};

}  // namespace rrtest::testing
