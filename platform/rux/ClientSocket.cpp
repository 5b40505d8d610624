#include "ClientSocket.hpp"

#include <poll.h>
#include <sys/eventfd.h>

#include <algorithm>
#include <climits>
#include <utility>

#include "vantor/corla/rux/RuxHelpers.hpp"

namespace vantor::corla::rux::detail {

ClientSocket::ClientSocket(std::shared_ptr<zmq::socket_t> socket, std::shared_ptr<WakeUpFd> pollerWakeUp)
    : socket_(std::move(socket)), pollerWakeUp_(std::move(pollerWakeUp)) {}

ClientLink::SendOutcome ClientSocket::send(zmq::const_buffer frame0, zmq::const_buffer header, zmq::message_t& body,
                                           bool repliesAwaited, bool callerReads) {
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
    wakePoller = readerToLook(repliesAwaited, callerReads);
  }
  if (wakePoller) pollerWakeUp_->signal();
  return outcome;
}

bool ClientSocket::readerToLook(bool repliesAwaited, bool callerReads) {
  if (led_.load()) {
    if (leaderWaiting_.load()) wakeLeader();  // else it takes the mark before it waits
    return false;
  }
  // A sender that reads next looks then; a poller that is not waiting takes the mark before it does.
  if (callerReads || !pollerWakeUp_->waiting()) return false;
  // Left out of the poller's wait, the socket is waited on again from its next round.
  if (leftOutOfWait_.load()) return true;
  // Their replies wake the poller soon anyway: woken now, it looks, and the sender saves the look.
  if (repliesAwaited) return true;
  // A lone call: a look here leaves the poller asleep until the reply comes. Once until the poller
  // takes it: the poller is woken for it already.
  const bool wake = (socketEvents(*socket_) & ZMQ_POLLIN) && !readPending_.exchange(true);
  unlooked_.store(false);
  return wake;
}

void ClientSocket::wakeLeader() const {
  // Cannot fail short of a counter overflow, which still leaves the descriptor readable.
  [[maybe_unused]] int written = ::eventfd_write(leaderWakeFd_, 1);
}

bool ClientSocket::sendOnce(zmq::const_buffer frame0, zmq::const_buffer header, zmq::message_t& body) {
  const auto more = zmq::send_flags::dontwait | zmq::send_flags::sndmore;
  // The DEALER (ZMQ_IMMEDIATE) admits or refuses a message as a whole at its first frame.
  if (!sendFrame(*socket_, frame0, more)) return false;
  (void)sendFrame(*socket_, header, more);
  (void)sendFrame(*socket_, body, zmq::send_flags::dontwait);
  return true;
}

bool ClientSocket::receive(zmq::socket_t& socket, std::vector<zmq::message_t>& frames, Reader reader) {
  std::lock_guard<AdaptiveMutex> lock(mutex_);
  if (!socket_ || socket.handle() == nullptr || (reader == Reader::poller && led_.load())) {
    frames.clear();
    return false;
  }
  if (receiveMessage(socket, frames)) return true;
  unlooked_.store(false);  // a receive that finds nothing has taken in every command, as a look does
  return false;
}

bool ClientSocket::hasMessage() {
  std::lock_guard<AdaptiveMutex> lock(mutex_);
  if (!socket_ || socket_->handle() == nullptr || led_.load()) return false;
  unlooked_.store(false);  // this look covers every send so far
  return (socketEvents(*socket_) & ZMQ_POLLIN) != 0;
}

bool ClientSocket::leaveOutOfWait() {
  leftOutOfWait_.store(true);
  if (led_.load()) return true;
  leftOutOfWait_.store(false);
  return false;
}

bool ClientSocket::lead(int wakeFd) {
  std::lock_guard<AdaptiveMutex> lock(mutex_);
  if (led_.load() || !socket_ || socket_->handle() == nullptr) return false;
  if (leaderSocketFd_ < 0) leaderSocketFd_ = socket_->get(zmq::sockopt::fd);
  leaderSocket_ = socket_;
  leaderWakeFd_ = wakeFd;
  led_.store(true);
  return true;
}

bool ClientSocket::waitReadable(std::chrono::steady_clock::time_point deadline) {
  {
    std::lock_guard<AdaptiveMutex> lock(mutex_);
    if (!socket_) return false;
    // Under the lock, as a sender marks and looks at leaderWaiting_: its send is looked at here, or
    // it wakes this wait.
    if (unlooked_.exchange(false)) return true;
    leaderWaiting_.store(true);
  }
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  const int timeout = static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, INT_MAX));
  pollfd items[2] = {{leaderSocketFd_, POLLIN, 0}, {leaderWakeFd_, POLLIN, 0}};
  (void)::poll(items, 2, timeout);  // an interruption is a spurious wake: the caller looks again
  leaderWaiting_.store(false);
  if (items[1].revents != 0) {
    eventfd_t count;
    (void)::eventfd_read(leaderWakeFd_, &count);
  }
  return true;
}

void ClientSocket::endLead(bool endedEmpty, bool repliesAwaited) {
  bool wakePoller = false;
  std::shared_ptr<zmq::socket_t> socket;
  {
    std::lock_guard<AdaptiveMutex> lock(mutex_);
    led_.store(false);
    leaderWakeFd_ = -1;
    socket = std::move(leaderSocket_);  // released outside the lock
    // Replies may wait that the descriptor will not signal again: the poller looks.
    if (!endedEmpty) unlooked_.store(true);
    // Sequentially consistent with the poller's leaveOutOfWait and enterWait: a poller that left the
    // socket out and is not found waiting finds it no longer led before it blocks.
    const bool pollerNeeded = !endedEmpty || (repliesAwaited && leftOutOfWait_.load());
    wakePoller = pollerNeeded && pollerWakeUp_->waiting();
  }
  if (wakePoller) pollerWakeUp_->signal();
}

void ClientSocket::detach() {
  socket_.reset();
  connected_ = false;
}

}  // namespace vantor::corla::rux::detail
