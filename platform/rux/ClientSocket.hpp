#pragma once
// The network DEALER of a registered client, shared by the poller thread (which reads its replies
// and follows its connection) and the threads that send requests on it (ClientLink). ZeroMQ sockets
// are not thread-safe: every use of the socket, on either side, holds mutex().
//
// The poller waits on the socket's ZMQ_FD rather than on the socket. That descriptor only signals
// commands that no use of the socket has processed yet, so a sender that finds a reply waiting
// after its send (its send may have taken the reply's notification) flags it and wakes the poller.

#include <atomic>
#include <memory>
#include <mutex>

#include <zmq.hpp>

#include "WakeUpFd.hpp"
#include "vantor/corla/rux/rr/ClientLink.hpp"

namespace vantor::corla::rux::detail {

class ClientSocket final : public ClientLink {
 public:
  ClientSocket(std::shared_ptr<zmq::socket_t> socket, std::shared_ptr<WakeUpFd> pollerWakeUp);

  SendOutcome send(zmq::const_buffer frame0, zmq::const_buffer header, zmq::message_t& body) override;

  // Poller side. Recursive: a handler reading the socket under it may send a request from there.
  std::recursive_mutex& mutex() { return mutex_; }
  // Follows the monitor's view of the connection.
  void setConnected(bool connected) { connected_ = connected; }
  // True once after a sender found a reply waiting.
  bool takeReadPending() { return readPending_.exchange(false); }
  // Under mutex(): senders no longer reach the socket (the client is unregistered or the transport
  // is closing).
  void detach();

 private:
  bool sendOnce(zmq::const_buffer frame0, zmq::const_buffer header, zmq::message_t& body);

  std::recursive_mutex mutex_;
  std::shared_ptr<zmq::socket_t> socket_;  // under mutex_; null once detached
  const std::shared_ptr<WakeUpFd> pollerWakeUp_;
  std::atomic<bool> connected_{false};
  std::atomic<bool> readPending_{false};
};

}  // namespace vantor::corla::rux::detail
