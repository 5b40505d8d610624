#pragma once
// The direct request path of a registered rux client (RuxCorla::clientLink): its requests go out on
// the client's network DEALER from the sending thread itself, instead of through the transport's
// poller thread. The socket stays the poller's: it reads the replies, and every use of the socket,
// on either side, happens under one lock. The link is BasicLockable for that reader, which holds
// the lock for each read only: senders then never wait while replies are matched and completed.

#include <zmq.hpp>

namespace vantor::corla::rux::detail {

class ClientLink {
 public:
  enum class SendOutcome {
    sent,
    notConnected,  // no connection to the server is up (or the client is unregistered): nothing queued
    queueFull,     // the connection's send queue is full: nothing queued
  };

  virtual ~ClientLink() = default;

  // Sends [frame0][header][body] as one message without blocking; `body` is taken when sent. Like a
  // request through the client's DEALER, it is queued only for a connection that is up, and dropped
  // with that connection when it breaks, so it never reaches a server that comes later.
  // `repliesAwaited`: other requests of the client still await their replies. Thread-safe.
  virtual SendOutcome send(zmq::const_buffer frame0, zmq::const_buffer header, zmq::message_t& body,
                           bool repliesAwaited) = 0;

  // The socket's lock, for its reader on the poller thread.
  virtual void lock() = 0;
  virtual void unlock() = 0;
};

}  // namespace vantor::corla::rux::detail
