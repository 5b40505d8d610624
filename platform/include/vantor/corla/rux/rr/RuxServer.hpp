#pragma once
// The rux request/reply server: a ROUTER bound at a URI's authority, served by one thread that
// receives each request, hands it to the service registered for its topic and runs the reply
// executor.
//
// Routing: a client of "rux.rr://host:port/Name" sends frame 0 built from the topic hash of its
// path, "/Name"; the service registered as "Name" serves it. Per request the server calls the
// service's processRequest(router, route1 = the client's routing id, route2 = the reply's frame 0,
// route3 = the reply's RuxHeader (the request's sequence number), header). Messages whose header
// has no sequence number (heartbeat answers) are dropped; a request for an unknown service is
// answered with completion code 6 and a request of another transport version with code 4.

#include <cstdint>
#include <memory>
#include <string>

#include <boost/thread/executors/generic_executor_ref.hpp>
#include <zmq.hpp>

#include "vantor/corla/rux/RuxCorla.hpp"
#include "vantor/corla/rux/rr/RuxRrEntity.hpp"
#include "vantor/corla/rux/rr/ServiceRegistration.hpp"
#include "vantor/corla/rux/rr/pollable_thread_pool.hpp"

namespace vantor::corla::rux::detail::rr {

class RuxServer {
 public:
  struct Options {
    // Larger requests are refused: ZeroMQ drops the connection that carried them.
    std::int64_t maxMessageSize = 64LL * 1024 * 1024;
  };
  // The server's socket runs no ZMTP heartbeats (see SocketSetup.hpp); clients answer the
  // transport's heartbeat requests with messages of their own, which the server drops, and TCP
  // keepalive finds clients that vanished.

  // Binds at the authority of `uri` ("rux.rr://127.0.0.1:0" or "rux.rr://127.0.0.1:*" bind an
  // ephemeral port; a path is ignored) and starts the server thread. CorlaException when the URI is
  // refused or the address cannot be bound. The server holds `corla` for its whole life.
  RuxServer(const std::string& uri, std::shared_ptr<RuxCorla> corla);
  RuxServer(const std::string& uri, std::shared_ptr<RuxCorla> corla, const Options& options);
  // Stops the thread (queued replies still go out) and closes the socket. Services are released;
  // a future an implementation completes later has its continuation dropped.
  ~RuxServer();

  RuxServer(const RuxServer&) = delete;
  RuxServer& operator=(const RuxServer&) = delete;

  // Keeps the binding until the server goes. CorlaException for a null binding or a name already
  // registered (or one whose topic hash collides with a registered one).
  void registerService(const std::string& name, std::shared_ptr<RuxRrEntity>& binding);

  // Registers through the binding library's exported factory: calls
  // generated_rux_Server_registerService_<traitsName> of libcorla-rux-<library>.so with this server,
  // the implementation, the name, null and getCorla(). CorlaException when it cannot be found; the
  // factory's own exceptions pass through.
  void registerService(const std::string& library, const std::string& traitsName,
                       const std::shared_ptr<vantor::corla::rr::RrEntity>& implementation, const std::string& name);

  // Sends [route1][route2][route3][reply] on the server's socket; on the server's thread only.
  // CorlaException (logged first) when the client is gone, its queue is full or the call comes
  // from another thread.
  void sendReply(zmq::socket_t& socket, const std::string& route1, const std::string& route2, const std::string& route3,
                 const std::string& reply);

  detail::pollable_thread_pool& replyExecutor();
  // Attach continuations with this object: a future keeps a reference to the executor it was given,
  // and this one outlives the server.
  boost::executors::executor_ref<detail::pollable_thread_pool>& replyExecutorRef();

  // The transport object handed to registrations; the reference stays valid as long as the server.
  const std::shared_ptr<vantor::corla::Corla>& getCorla() const;

  std::string endpoint() const;   // the bound address, "tcp://127.0.0.1:41234"
  std::string authority() const;  // "127.0.0.1:41234", for client URIs
  bool isServerThread() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace vantor::corla::rux::detail::rr
