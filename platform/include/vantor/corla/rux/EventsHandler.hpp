#pragma once
// The callback interface through which the rux transport's poller thread talks to its entities.

#include <cstdint>
#include <memory>

#include <zmq.hpp>

namespace vantor::corla::rux::detail {

enum RuxCorlaEvent : int {
  POLLER_READABLE = 1,      // the registration's socket holds a message; sent again while it does,
                            // so read at least one message per event (a batch saves asking)
  REGISTERED = 100,         // with the socket to read (subscribers, clients); empty for publishers
  UNREGISTERED = 101,       // the last event of a registration
  CONNECTED = 102,          // clients: the peer completed the handshake
  DISCONNECTED = 103,       // clients: the peer closed, died or stopped answering heartbeats
  HEARTBEAT_REQUEST = 104,  // clients: about once a second
  NONE = 105                // no event yet; never sent
};

class EventsHandler {
 public:
  virtual ~EventsHandler();

  // Called on the transport's poller thread only. The socket may be read (never from another
  // thread). The result is not used. Exceptions are caught and logged by the transport.
  virtual bool events(std::shared_ptr<zmq::socket_t>& socket, RuxCorlaEvent event) = 0;

  // Clients: the request with this sequence number, sent on the client's DEALER, did not go out and
  // never will: no connection to the server was up, or its queue was full. Requests are never held
  // for a connection to come, so a call that has failed cannot reach a server later. Called on the
  // poller thread; exceptions are caught and logged. The default does nothing, which leaves the
  // call to its time-out.
  virtual void requestDropped(std::int32_t sequenceNumber);
};

}  // namespace vantor::corla::rux::detail
