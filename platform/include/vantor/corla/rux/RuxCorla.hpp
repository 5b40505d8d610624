#pragma once
// The rux transport object: one ZeroMQ context and one poller thread that owns every network socket
// of the process's rux publishers, subscribers and clients.
//
// ZeroMQ sockets are not thread-safe, so application threads never touch a network socket
// unguarded:
// - a publisher or client sends on its own DEALER (createDealer), connected in-process to the
//   poller, which forwards each message to the publisher endpoint's PUB socket or to the client's
//   network DEALER; or a client sends on its network DEALER itself, through its ClientLink, under
//   the lock that the poller takes for that socket too;
// - subscribers and clients read the socket handed over with REGISTERED, on the poller thread,
//   inside their events() callback.
// The register and unregister calls never block: they queue a command for the poller, or run it at
// once when called on the poller thread itself (from inside an events() callback or a destructor
// running there); their events then arrive inline too.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include <zmq.hpp>

#include "vantor/corla/Corla.hpp"
#include "vantor/corla/rux/EventsHandler.hpp"
#include "vantor/corla/rux/RuxHelpers.hpp"
#include "vantor/corla/rux/rr/ClientLink.hpp"

namespace vantor::corla::rux::detail {

class Poller;

class RuxCorla : public vantor::corla::Corla {
 public:
  static constexpr unsigned RUX_VERSION = ::vantor::corla::rux::detail::RUX_VERSION;

  struct Options {
    // Larger inbound messages are refused: ZeroMQ drops the connection that carried them.
    std::int64_t maxMessageSize = 64LL * 1024 * 1024;
    // ZMTP heartbeats on the sockets of clients: a server silent for the timeout is disconnected.
    // Subscribers use TCP keepalive at the same pace instead (whole seconds, at least one), which
    // the kernels answer, so that a slow or starved subscriber keeps its connection. Bound sockets
    // (publisher endpoints) send none: libzmq 4.3.4 can abort on a heartbeat timer of a connection
    // that a flooding peer dropped.
    int heartbeatIntervalMs = 1000;
    int heartbeatTimeoutMs = 3000;
    // Pause between connection attempts to an absent peer.
    int reconnectIntervalMs = 50;
    // Period of HEARTBEAT_REQUEST to clients, and of dropping registrations whose handler is gone.
    std::chrono::milliseconds housekeepingPeriod{1000};
    // Messages a publisher endpoint queues for one subscriber before it drops (0: no limit). The
    // endpoint learns what was taken only now and then, so a busy one drops before this many are
    // really waiting.
    int publisherHighWaterMark = 1000;
    // Distinct topics that one subscriber connection may hold at a publisher endpoint. A connection
    // that asks for more (refused subscriptions count too) is closed, which frees what ZeroMQ
    // recorded for it; the other connections, from the same host too, keep theirs.
    std::size_t subscriptionsPerConnection = 1024;
    // How long a client's REGISTERED waits for the outcome of its first connection attempt, so that
    // a client of a running server is connected when it is told it is registered.
    std::chrono::milliseconds firstConnectionWait{1000};
  };

  RuxCorla();
  explicit RuxCorla(const Options& options);
  // Stops the poller and closes every socket it holds, including the ones handed to live
  // registrations. Sockets from createDealer must be gone by then (entities hold the transport).
  // On the poller thread itself (the last reference dropped inside a callback) the poller is left
  // to finish on its own.
  ~RuxCorla() override;

  RuxCorla(const RuxCorla&) = delete;
  RuxCorla& operator=(const RuxCorla&) = delete;

  std::string transportWord() const override;  // "rux"
  Properties getDefaultProperties() const override;

  // A DEALER with a unique routing id, connected to the poller; linger 0. Its owner sends on it
  // (never blocking: ZMQ_DONTWAIT) and closes it before the transport goes.
  std::unique_ptr<zmq::socket_t> createDealer();

  // Messages sent on the DEALER `identity` go out on a socket bound at `endpoint`
  // ("tcp://host:port"; port 0 binds an ephemeral port, see boundEndpoint). Publishers of one
  // endpoint share the socket. It accepts only subscriptions to whole topic frames of this
  // transport's version, at most Options::subscriptionsPerConnection topics per subscriber
  // connection. REGISTERED comes with an empty socket; an endpoint that cannot be bound is logged
  // and answered with no event.
  virtual void registerPublisher(const std::string& endpoint, const std::string& identity,
                                 std::weak_ptr<EventsHandler> handler, const Properties& properties);
  virtual void unregisterPublisher(const std::string& endpoint, const std::string& identity,
                                   std::weak_ptr<EventsHandler> handler);

  // A SUB socket connected to "tcp://" + the URI's authority, subscribed to exactly `topicFrame`;
  // handed over with REGISTERED, then POLLER_READABLE while it holds messages. CorlaException, at
  // once, for a URI without an authority or a socket that cannot be opened (its cause named).
  virtual void registerSubscriber(const std::string& uri, const std::string& topicFrame,
                                  std::weak_ptr<EventsHandler> handler);
  virtual void unregisterSubscriber(std::shared_ptr<zmq::socket_t> socket, std::weak_ptr<EventsHandler> handler);

  // A network DEALER connected to "tcp://" + the URI's authority (the event socket, handed over
  // with REGISTERED) that carries the requests sent on the DEALER `identity`; replies make it
  // POLLER_READABLE. REGISTERED waits for the first connection attempt's outcome (at most
  // Options::firstConnectionWait) and is followed at once by CONNECTED when it succeeded; then
  // CONNECTED and DISCONNECTED follow the connection, HEARTBEAT_REQUEST comes about once a second.
  // A request goes out only over a connection that is up: one sent while there is none, or while
  // the queue is full, is dropped (EventsHandler::requestDropped), and what was queued for a
  // connection is dropped with it when it breaks. Two-frame messages on the DEALER `identity` are
  // heartbeat answers and go no further. CorlaException, at once, for a URI without an authority or
  // sockets that cannot be opened (its cause named, e.g. too many open files).
  virtual void registerClient(const std::string& identity, const std::string& uri, std::weak_ptr<EventsHandler> handler,
                              const Properties& properties);
  virtual void unregisterClient(const std::string& identity, std::weak_ptr<EventsHandler> handler,
                                std::shared_ptr<zmq::socket_t> eventSocket);

  // The direct request path of the client registered as `identity`: requests sent through it skip
  // the poller thread and the DEALER `identity` (see ClientLink). Null when no client of that
  // identity is registered; once the registration ends, what is sent through it is refused.
  std::shared_ptr<ClientLink> clientLink(const std::string& identity) const;

  // Unregistering answers UNREGISTERED when the handler is not empty (also when nothing was
  // registered); after it no event of that registration reaches the handler. A registration whose
  // handler has expired is dropped and its socket closed.

  // The address a publisher endpoint is bound at ("tcp://127.0.0.1:41234" for
  // "tcp://127.0.0.1:0"); empty while it is not bound.
  std::string boundEndpoint(const std::string& endpoint) const;

  // True on this transport's poller thread, where no call may wait for an event.
  bool isPollerThread() const;

  // The address of generated_rux_Server_registerService_<traitsName> in libcorla-rux-<library>.so.
  void* findServiceRegistration(const std::string& library, const std::string& traitsName) const;

 protected:
  // Calls a binding factory: (uri, qos, properties, std::shared_ptr<RuxCorla>) returning the entity.
  void* invokeFactory(void* symbol, EntityKind kind, const std::string& uri, const qos::QoSList& qos,
                      const Properties& properties) override;

 private:
  std::shared_ptr<Poller> poller_;
};

}  // namespace vantor::corla::rux::detail
