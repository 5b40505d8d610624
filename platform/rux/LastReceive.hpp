#pragma once
// What the calling thread's last receiveFrame found.

#include <zmq.hpp>

namespace vantor::corla::rux::detail {

// True when the thread's last receiveFrame was on `socket` and found no message. That receive
// processed the socket's pending commands, as ZMQ_EVENTS does: its ZMQ_FD signals again when
// more comes, so a reader that ended on it needs no further look before it waits.
bool lastReceiveFoundEmpty(const zmq::socket_t& socket);
// Before handing a socket to a reader, so that only its own receives count.
void forgetLastReceive();

}  // namespace vantor::corla::rux::detail
