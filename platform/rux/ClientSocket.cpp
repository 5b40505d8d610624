#include "ClientSocket.hpp"

#include <utility>

#include "vantor/corla/rux/RuxHelpers.hpp"

namespace vantor::corla::rux::detail {

ClientSocket::ClientSocket(std::shared_ptr<zmq::socket_t> socket, std::shared_ptr<WakeUpFd> pollerWakeUp)
    : socket_(std::move(socket)), pollerWakeUp_(std::move(pollerWakeUp)) {}

ClientLink::SendOutcome ClientSocket::send(zmq::const_buffer frame0, zmq::const_buffer header, zmq::message_t& body,
                                           bool repliesAwaited) {
  bool wakePoller = false;
  SendOutcome outcome = SendOutcome::sent;
  {
    std::lock_guard<AdaptiveMutex> lock(mutex_);
    if (!socket_ || socket_->handle() == nullptr) return SendOutcome::notConnected;
    bool sent = sendOnce(frame0, header, body);
    if (!sent && connected_) {
      // A send looks at the socket's pending commands only now and then: a connection that has just
      // come up may not be taken in yet. ZMQ_EVENTS takes it in.
      (void)socketEvents(*socket_);
      sent = sendOnce(frame0, header, body);
    }
    if (!sent) outcome = connected_ ? SendOutcome::queueFull : SendOutcome::notConnected;
    unlooked_.store(true);
    if (pollerWakeUp_->waiting()) {  // else the poller takes the mark before it waits
      if (repliesAwaited) {
        // Their replies wake the poller soon anyway: woken now, it looks, and the sender saves the look.
        wakePoller = true;
      } else {
        // A lone call: a look here leaves the poller asleep until the reply comes. Once until the
        // poller takes it: the poller is woken for it already.
        wakePoller = (socketEvents(*socket_) & ZMQ_POLLIN) && !readPending_.exchange(true);
        unlooked_.store(false);
      }
    }
  }
  if (wakePoller) pollerWakeUp_->signal();
  return outcome;
}

bool ClientSocket::sendOnce(zmq::const_buffer frame0, zmq::const_buffer header, zmq::message_t& body) {
  const auto more = zmq::send_flags::dontwait | zmq::send_flags::sndmore;
  // The DEALER (ZMQ_IMMEDIATE) admits or refuses a message as a whole at its first frame.
  if (!sendFrame(*socket_, frame0, more)) return false;
  (void)sendFrame(*socket_, header, more);
  (void)sendFrame(*socket_, body, zmq::send_flags::dontwait);
  return true;
}

void ClientSocket::detach() {
  socket_.reset();
  connected_ = false;
}

}  // namespace vantor::corla::rux::detail
