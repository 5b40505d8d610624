#pragma once
// The network DEALER of a registered client, shared by the poller thread (which reads its replies
// and follows its connection) and the threads that send requests on it (ClientLink). ZeroMQ sockets
// are not thread-safe: every use of the socket, on either side, holds its lock.
//
// The poller waits on the socket's ZMQ_FD rather than on the socket. That descriptor only signals
// commands that no use of the socket has processed yet, and a send may process them: after a send
// the socket must be looked at (ZMQ_EVENTS) before the poller blocks. A sender marks its send; the
// poller looks at every marked socket before it blocks. A sender that finds the poller blocking (or
// about to) wakes it to look when other calls of the client are in flight, whose replies would wake
// it soon anyway; a lone call's sender looks itself, and wakes the poller only for a reply waiting,
// so that the poller sleeps until the reply comes. While the poller is busy, as under a stream of
// calls, sends thus cost no look of their own.

#include <atomic>
#include <memory>
#include <mutex>

#include <zmq.hpp>

#include "AdaptiveMutex.hpp"
#include "WakeUpFd.hpp"
#include "vantor/corla/rux/rr/ClientLink.hpp"

namespace vantor::corla::rux::detail {

class ClientSocket final : public ClientLink {
 public:
  ClientSocket(std::shared_ptr<zmq::socket_t> socket, std::shared_ptr<WakeUpFd> pollerWakeUp);

  SendOutcome send(zmq::const_buffer frame0, zmq::const_buffer header, zmq::message_t& body,
                   bool repliesAwaited) override;
  // Every use of the socket holds this lock, the poller's too.
  void lock() override { mutex_.lock(); }
  void unlock() override { mutex_.unlock(); }

  // Follows the monitor's view of the connection.
  void setConnected(bool connected) { connected_ = connected; }
  // True once after a sender found a reply waiting.
  bool takeReadPending() { return readPending_.exchange(false); }
  // True once after a send that no look at the socket has followed; for the poller after it marked
  // itself waiting. Taken under the lock, as a send marks and looks: a send is then looked at here
  // or by its sender, never by both. An unmarked socket costs no lock: a send marked after this
  // finds the poller waiting and looks itself.
  bool takeUnlookedBeforeWait() {
    if (!unlooked_.load()) return false;
    std::lock_guard<AdaptiveMutex> lock(mutex_);
    return unlooked_.exchange(false);
  }
  // Just before the poller looks at the socket, which covers every send so far.
  bool takeUnlooked() { return unlooked_.exchange(false); }
  // Under the lock: senders no longer reach the socket (the client is unregistered or the transport
  // is closing).
  void detach();

 private:
  bool sendOnce(zmq::const_buffer frame0, zmq::const_buffer header, zmq::message_t& body);

  AdaptiveMutex mutex_;
  std::shared_ptr<zmq::socket_t> socket_;  // under mutex_; null once detached
  const std::shared_ptr<WakeUpFd> pollerWakeUp_;
  std::atomic<bool> connected_{false};
  std::atomic<bool> readPending_{false};
  std::atomic<bool> unlooked_{false};
};

}  // namespace vantor::corla::rux::detail
