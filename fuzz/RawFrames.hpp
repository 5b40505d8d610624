#pragma once
// Whole ZeroMQ messages for the targets that play the far end of a real rux peer over loopback.
// libFuzzer's time-out alarm interrupts socket calls: every call here retries on EINTR.

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include <zmq.hpp>

#include "vantor/corla/rux/RuxHelpers.hpp"

namespace fuzz {

using Frames = std::vector<std::string>;

inline void sendFrames(zmq::socket_t& socket, const Frames& frames) {
  for (std::size_t i = 0; i < frames.size(); ++i) {
    vantor::corla::rux::detail::sendFrame(socket, zmq::buffer(frames[i]),
                                          i + 1 < frames.size() ? zmq::send_flags::sndmore : zmq::send_flags::none);
  }
}

// The next whole message, or nothing within `timeout`.
inline std::optional<Frames> receiveFrames(zmq::socket_t& socket, std::chrono::milliseconds timeout) {
  zmq::pollitem_t item{socket.handle(), 0, ZMQ_POLLIN, 0};
  int ready;
  // libFuzzer's time-out alarm interrupts the wait: wait again.
  while ((ready = zmq_poll(&item, 1, static_cast<long>(timeout.count()))) < 0 && zmq_errno() == EINTR) {
  }
  if (ready <= 0) return std::nullopt;
  Frames frames;
  zmq::message_t frame;
  do {
    if (!vantor::corla::rux::detail::receiveFrame(socket, frame, zmq::recv_flags::dontwait)) break;
    frames.push_back(frame.to_string());
  } while (frame.more());
  return frames;
}

}  // namespace fuzz
