#pragma once
// Options every network socket of the rux transport gets.

#include <cstdint>

#include <zmq.hpp>

namespace vantor::corla::rux::detail {

struct NetworkSocketOptions {
  std::int64_t maxMessageSize;
  int heartbeatIntervalMs;
  int heartbeatTimeoutMs;
  int reconnectIntervalMs;
};

// Linger 0 (closing never waits, so context termination cannot hang), the inbound size limit, and
// ZMTP heartbeats so that a dead or stopped peer is disconnected instead of waited for.
inline void applyNetworkOptions(zmq::socket_t& socket, const NetworkSocketOptions& options) {
  socket.set(zmq::sockopt::linger, 0);
  socket.set(zmq::sockopt::maxmsgsize, options.maxMessageSize);
  socket.set(zmq::sockopt::heartbeat_ivl, options.heartbeatIntervalMs);
  socket.set(zmq::sockopt::heartbeat_timeout, options.heartbeatTimeoutMs);
  socket.set(zmq::sockopt::heartbeat_ttl, options.heartbeatTimeoutMs);
  socket.set(zmq::sockopt::reconnect_ivl, options.reconnectIntervalMs);
}

}  // namespace vantor::corla::rux::detail
