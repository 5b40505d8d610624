#pragma once
// The direct path of a registered rux client (RuxCorla::clientLink). Its requests go out on the
// client's network DEALER from the sending thread itself, instead of through the transport's poller
// thread. Its replies are read by the poller, or by a synchronous caller while it waits for its own
// reply (the leader): the reply then wakes the caller itself, not the poller, which would have to
// wake the caller in turn. Every use of the socket, by any of them, happens under one lock, held for
// one message at a time.

#include <chrono>
#include <vector>

#include <zmq.hpp>

namespace vantor::corla::rux::detail {

class ClientLink {
 public:
  enum class SendOutcome {
    sent,
    notConnected,  // no connection to the server is up (or the client is unregistered): nothing queued
    queueFull,     // the connection's send queue is full: nothing queued
  };
  enum class Reader { poller, leader };

  virtual ~ClientLink() = default;

  // Sends [frame0][header][body] as one message without blocking; `body` is taken when sent. Like a
  // request through the client's DEALER, it is queued only for a connection that is up, and dropped
  // with that connection when it breaks, so it never reaches a server that comes later.
  // `repliesAwaited`: other requests of the client still await their replies. `callerReads`: the
  // sender goes on to read the replies itself (lead) or waits for the leader to. Thread-safe.
  virtual SendOutcome send(zmq::const_buffer frame0, zmq::const_buffer header, zmq::message_t& body,
                           bool repliesAwaited, bool callerReads) = 0;

  // The next message of `socket`, the client's socket as the transport handed it over, without
  // blocking; false when none waits, when the client is unregistered, or when `reader` is the poller
  // and a leader reads. Thread-safe.
  virtual bool receive(zmq::socket_t& socket, std::vector<zmq::message_t>& frames, Reader reader) = 0;

  // Makes the calling thread the reader of the replies until endLead(); false when another thread
  // leads or the client is unregistered. `wakeFd`, an eventfd of the thread, ends its waits:
  // whoever completes the thread's call writes it, and so do senders that may have taken the
  // socket's notification of a reply.
  virtual bool lead(int wakeFd) = 0;
  // The leader, after a receive found nothing: blocks until a reply may wait, `wakeFd` is written or
  // `deadline` passes; false, at once, when the client is unregistered.
  virtual bool waitReadable(std::chrono::steady_clock::time_point deadline) = 0;
  // The leader gives the replies back to the poller. `endedEmpty`: its last receive found nothing.
  // `repliesAwaited`: requests of the client still await their replies.
  virtual void endLead(bool endedEmpty, bool repliesAwaited) = 0;
};

}  // namespace vantor::corla::rux::detail
