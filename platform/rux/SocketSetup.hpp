#pragma once
// Options the network sockets of the rux transport get.

#include <algorithm>
#include <cstdint>

#include <zmq.hpp>

namespace vantor::corla::rux::detail {

struct NetworkSocketOptions {
  std::int64_t maxMessageSize;
  int heartbeatIntervalMs;
  int heartbeatTimeoutMs;
  int reconnectIntervalMs;
};

// Every network socket: linger 0 (closing never waits, so context termination cannot hang), the
// inbound size limit and the pause between connection attempts.
inline void applyNetworkOptions(zmq::socket_t& socket, std::int64_t maxMessageSize, int reconnectIntervalMs) {
  socket.set(zmq::sockopt::linger, 0);
  socket.set(zmq::sockopt::maxmsgsize, maxMessageSize);
  socket.set(zmq::sockopt::reconnect_ivl, reconnectIntervalMs);
}

// Clients also get ZMTP heartbeats, so that a dead or stopped server is disconnected instead of
// waited for.
inline void applyConnectingOptions(zmq::socket_t& socket, const NetworkSocketOptions& options) {
  applyNetworkOptions(socket, options.maxMessageSize, options.reconnectIntervalMs);
  socket.set(zmq::sockopt::heartbeat_ivl, options.heartbeatIntervalMs);
  socket.set(zmq::sockopt::heartbeat_timeout, options.heartbeatTimeoutMs);
  socket.set(zmq::sockopt::heartbeat_ttl, options.heartbeatTimeoutMs);
}

// Subscribers find a dead publisher by TCP keepalive instead, at about the same pace: the peers'
// kernels answer it, so that slowness cannot cost the connection. With ZMTP heartbeats a subscriber
// whose queue is full stops reading its connection, the answers to its heartbeats included, and
// gives up on a live publisher.
inline void applySubscriberOptions(zmq::socket_t& socket, const NetworkSocketOptions& options) {
  applyNetworkOptions(socket, options.maxMessageSize, options.reconnectIntervalMs);
  if (options.heartbeatIntervalMs <= 0) return;
  const int interval = std::max(1, options.heartbeatIntervalMs / 1000);  // whole seconds, at least one
  socket.set(zmq::sockopt::tcp_keepalive, 1);
  socket.set(zmq::sockopt::tcp_keepalive_idle, interval);
  socket.set(zmq::sockopt::tcp_keepalive_intvl, interval);
  socket.set(zmq::sockopt::tcp_keepalive_cnt, std::max(1, options.heartbeatTimeoutMs / (interval * 1000)));
}

// Bound sockets (server, publisher endpoints) get no ZMTP heartbeats: with them, libzmq 4.3.4 aborts
// (assertion !_io_error in its stream engine) when a peer that floods faster than the socket is read
// disconnects. TCP keepalive, which the kernel runs, finds peers that vanished without closing.
inline void applyBoundOptions(zmq::socket_t& socket, std::int64_t maxMessageSize) {
  applyNetworkOptions(socket, maxMessageSize, 100);
  socket.set(zmq::sockopt::tcp_keepalive, 1);
  socket.set(zmq::sockopt::tcp_keepalive_idle, 30);
  socket.set(zmq::sockopt::tcp_keepalive_intvl, 5);
  socket.set(zmq::sockopt::tcp_keepalive_cnt, 4);
}

}  // namespace vantor::corla::rux::detail
