#pragma once
// The network DEALER of a registered client, shared by the poller thread (which follows its
// connection and reads its replies), the threads that send requests on it, and a synchronous caller
// that reads the replies itself while it waits (the leader; see ClientLink). ZeroMQ sockets are not
// thread-safe: every use of the socket holds its lock.
//
// A reader waits on the socket's ZMQ_FD rather than on the socket. That descriptor only signals
// commands that no use of the socket has processed yet, and any use may process them: after another
// thread's use the socket must be looked at (ZMQ_EVENTS or a receive) before the reader blocks. A
// sender marks its send; the reader looks at a marked socket before it blocks. A sender that finds
// the reader blocking (or about to) wakes it to look when other calls of the client are in flight,
// whose replies would wake it soon anyway; a lone call's sender looks itself and wakes the poller
// only for a reply waiting, so that the poller sleeps until the reply comes. While the reader is
// busy, as under a stream of calls, sends thus cost no look of their own; nor does the send of a
// synchronous caller, which goes on to read itself.
//
// While a leader reads, the poller leaves the socket alone and, from its next round, stops waiting
// on it, so that a reply wakes the leader only. It waits on it again once the lead ends: woken by
// the leader when replies are still awaited, else by the next sender that will not read itself.

#include <atomic>
#include <memory>
#include <mutex>

#include <zmq.hpp>

#include "WakeUpFd.hpp"
#include "vantor/corla/rux/rr/ClientLink.hpp"
#include "vantor/corla/util/AdaptiveMutex.hpp"

namespace vantor::corla::rux::detail {

class ClientSocket final : public ClientLink {
  using AdaptiveMutex = util::AdaptiveMutex;

 public:
  ClientSocket(std::shared_ptr<zmq::socket_t> socket, std::shared_ptr<WakeUpFd> pollerWakeUp);

  SendOutcome send(zmq::const_buffer frame0, zmq::const_buffer header, zmq::message_t& body, bool repliesAwaited,
                   bool callerReads) override;
  bool receive(zmq::socket_t& socket, std::vector<zmq::message_t>& frames, Reader reader) override;
  bool lead(int wakeFd) override;
  bool waitReadable(std::chrono::steady_clock::time_point deadline) override;
  void endLead(bool endedEmpty, bool repliesAwaited) override;

  // Every use of the socket holds this lock, the poller's too.
  void lock() { mutex_.lock(); }
  void unlock() { mutex_.unlock(); }

  // Poller thread. Whether a message waits (ZMQ_EVENTS); false while a leader reads.
  bool hasMessage();
  // Whether the poller leaves the socket out of its next wait: a leader reads. Remembered, so that
  // a lead that ends with replies awaited wakes the poller to wait on the socket again.
  bool leaveOutOfWait();
  bool led() const { return led_.load(); }

  // Follows the monitor's view of the connection.
  void setConnected(bool connected) { connected_ = connected; }
  // True once after a sender found a reply waiting.
  bool takeReadPending() { return readPending_.exchange(false); }
  // True once after a send that no look at the socket has followed; for the poller after it marked
  // itself waiting. Taken under the lock, as a send marks and looks: a send is then looked at here
  // or by its sender, never by both. An unmarked socket costs no lock: a send marked after this
  // finds the poller waiting and looks itself. Left to a leader while one reads.
  bool takeUnlookedBeforeWait() {
    if (!unlooked_.load()) return false;
    std::lock_guard<AdaptiveMutex> lock(mutex_);
    return !led_.load() && unlooked_.exchange(false);
  }
  // Under the lock: senders no longer reach the socket (the client is unregistered or the transport
  // is closing).
  void detach();

 private:
  bool sendOnce(zmq::const_buffer frame0, zmq::const_buffer header, zmq::message_t& body);
  // Under the lock, after another thread's use of the socket: whether the reader must be woken to look.
  bool readerToLook(bool repliesAwaited, bool callerReads);
  void wakeLeader() const;

  AdaptiveMutex mutex_;
  std::shared_ptr<zmq::socket_t> socket_;  // under mutex_; null once detached
  const std::shared_ptr<WakeUpFd> pollerWakeUp_;
  std::atomic<bool> connected_{false};
  std::atomic<bool> readPending_{false};
  std::atomic<bool> unlooked_{false};
  // The leader; all sequentially consistent, as the poller's wait flag is (see WakeUpFd).
  std::atomic<bool> led_{false};  // set and cleared under mutex_
  std::atomic<bool> leaderWaiting_{false};
  std::atomic<bool> leftOutOfWait_{false};       // by the poller's current or last wait
  int leaderWakeFd_ = -1;                        // under mutex_
  std::shared_ptr<zmq::socket_t> leaderSocket_;  // leader only: keeps its ZMQ_FD open while it waits
  int leaderSocketFd_ = -1;
};

}  // namespace vantor::corla::rux::detail
