#include "Poller.hpp"

#include "LastReceive.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <log4cplus/loggingmacros.h>

#include "corla/CorlaException.hpp"
#include "rux.pb.h"
#include "vantor/corla/util/logging.hpp"

namespace vantor::corla::rux::detail {

namespace {

// Messages handled per socket and poll round before the other sockets get their turn.
constexpr int kBatch = 64;

// Inbound frames a publisher endpoint takes: subscriptions, 9 bytes as a message (1 + topic frame),
// 18 as a ZMTP 3.1 SUBSCRIBE command. A larger frame drops the connection that carried it.
constexpr std::int64_t kSubscriptionFrameLimit = 64;

// ZeroMQ records every subscription it takes in for the connection that sent it, until that
// connection closes, and takes in at once all that waits in a connection's queue. A queue of two
// keeps its intake in step with the poller, which closes a connection that asks for too many; the
// small receive buffer bounds what the closed connection still delivers.
constexpr int kSubscriptionQueue = 2;
constexpr int kSubscriptionReceiveBuffer = 16 * 1024;

constexpr int kMonitoredClientEvents = ZMQ_EVENT_HANDSHAKE_SUCCEEDED | ZMQ_EVENT_DISCONNECTED |
                                       ZMQ_EVENT_CONNECT_RETRIED | ZMQ_EVENT_HANDSHAKE_FAILED_NO_DETAIL |
                                       ZMQ_EVENT_HANDSHAKE_FAILED_PROTOCOL | ZMQ_EVENT_HANDSHAKE_FAILED_AUTH;

// Sends every frame without blocking; false when the socket refused the message.
bool sendFrames(zmq::socket_t& socket, std::vector<zmq::message_t>& frames) {
  for (std::size_t i = 0; i < frames.size(); ++i) {
    auto flags = zmq::send_flags::dontwait;
    if (i + 1 < frames.size()) flags = flags | zmq::send_flags::sndmore;
    if (!sendFrame(socket, frames[i], flags)) return false;
  }
  return true;
}

void stopMonitor(zmq::socket_t& monitored) {
  if (monitored.handle() != nullptr) zmq_socket_monitor(monitored.handle(), nullptr, 0);
}

// A context that holds as many sockets as the process may open files (each socket needs one),
// instead of ZeroMQ's default of 1023 (255 clients of four sockets each).
zmq::context_t makeContext() {
  zmq::context_t context(1);
  int limit = context.get(zmq::ctxopt::socket_limit);
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY) {
    limit = static_cast<int>(std::min<rlim_t>(files.rlim_cur, static_cast<rlim_t>(limit)));
  }
  context.set(zmq::ctxopt::max_sockets, std::max(limit, ZMQ_MAX_SOCKETS_DFLT));
  return context;
}

// Whether a message waits on a subscriber's socket (ZMQ_EVENTS).
bool hasMessage(zmq::socket_t& socket) { return socket.handle() != nullptr && (socketEvents(socket) & ZMQ_POLLIN); }

// "address:port" of a connected socket's peer; empty once the descriptor holds no connection.
std::string peerName(int fd) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (fd < 0 || ::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return {};
  char host[INET6_ADDRSTRLEN] = {};
  if (address.ss_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(&address);
    if (inet_ntop(AF_INET, &v4->sin_addr, host, sizeof host) == nullptr) return {};
    return std::string(host) + ":" + std::to_string(ntohs(v4->sin_port));
  }
  if (address.ss_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&address);
    if (inet_ntop(AF_INET6, &v6->sin6_addr, host, sizeof host) == nullptr) return {};
    return "[" + std::string(host) + "]:" + std::to_string(ntohs(v6->sin6_port));
  }
  return {};
}

}  // namespace

Poller::Poller(const RuxCorla::Options& options)
    : options_(options),
      socketOptions_{options.maxMessageSize, options.heartbeatIntervalMs, options.heartbeatTimeoutMs,
                     options.reconnectIntervalMs},
      logger_(util::getLogger("tevra.corla.rux.internal")),
      context_(makeContext()),
      dealerEndpoint_("inproc://rux-dealers"),
      dealers_(context_, zmq::socket_type::router),
      wakeUp_(std::make_shared<WakeUpFd>()) {
  dealers_.set(zmq::sockopt::linger, 0);
  dealers_.bind(dealerEndpoint_);
  dealersFd_ = dealers_.get(zmq::sockopt::fd);
}

std::shared_ptr<Poller> Poller::start(const RuxCorla::Options& options) {
  std::shared_ptr<Poller> poller(new Poller(options));
  startThreads(poller, 1, [poller] { poller->run(); });
  return poller;
}

Poller::~Poller() { shutdown(); }

void Poller::stopThreads() {
  stopping_ = true;
  wakeUp_->signal();
}

void Poller::execute(std::function<void()> command) {
  if (onPollerThread()) {
    try {
      command();
    } catch (const std::exception& e) {
      LOG4CPLUS_ERROR(logger_, "Transport command failed: " << e.what());
    }
    return;
  }
  {
    std::lock_guard<std::mutex> lock(commandsMutex_);
    commands_.push_back(std::move(command));
  }
  wakeUp_->signal();
}

void Poller::run() {
  pthread_setname_np(pthread_self(), "rux-poller");
  threadId_ = std::this_thread::get_id();
  nextHousekeeping_ = std::chrono::steady_clock::now() + options_.housekeepingPeriod;
  std::vector<pollfd> items;
  std::vector<std::shared_ptr<Reader>> polled;
  std::vector<std::shared_ptr<Reader>> monitored;
  std::vector<std::shared_ptr<Reader>> leftOut;  // clients whose replies a synchronous caller reads
  std::vector<std::shared_ptr<Reader>> closed;
  std::vector<std::string> endpointNames;  // the first endpointCount hold this round's names
  std::size_t endpointCount = 0;
  while (!stopping_) {
    try {
      items.assign({{wakeUp_->fd(), POLLIN, 0}, {dealersFd_, POLLIN, 0}});
      polled.clear();
      monitored.clear();
      leftOut.clear();
      auto wakeAt = nextHousekeeping_;
      bool recheck = dealersRecheck_;
      closed.clear();
      for (const auto& reader : readers_) {
        if (reader->socket->handle() == nullptr) {  // closed by its holder while registered
          closed.push_back(reader);
          continue;
        }
        if (reader->monitor) monitored.push_back(reader);
        if (!reader->announced) {
          wakeAt = std::min(wakeAt, reader->announceBy);
          continue;
        }
        if (reader->client && reader->link->leaveOutOfWait()) {
          leftOut.push_back(reader);
          continue;
        }
        items.push_back({reader->socketFd, POLLIN, 0});
        recheck = recheck || reader->recheck;
        polled.push_back(reader);
      }
      for (const auto& reader : closed) retire(reader);  // not while walking the list it changes
      for (const auto& reader : monitored) {
        items.push_back({reader->monitorFd, POLLIN, 0});
        recheck = recheck || reader->monitorRecheck;
      }
      endpointCount = 0;
      for (const auto& [name, endpoint] : endpoints_) {
        items.push_back({endpoint.socketFd, POLLIN, 0});
        recheck = recheck || endpoint.recheck;
        // Written over the names of earlier rounds, whose capacity they reuse: a round allocates nothing.
        if (endpointCount == endpointNames.size()) endpointNames.emplace_back();
        endpointNames[endpointCount++].assign(name);
      }
      // From here a client's sender looks at its socket itself; a send before that is looked at now.
      wakeUp_->enterWait();
      for (const auto& reader : polled) {
        if (reader->client && reader->link->takeUnlookedBeforeWait()) reader->recheck = recheck = true;
      }
      for (const auto& reader : leftOut) {
        if (!reader->link->led()) recheck = true;  // the lead has ended: waited on again from the next round
      }
      auto untilWake = std::chrono::duration_cast<std::chrono::milliseconds>(wakeAt - std::chrono::steady_clock::now());
      long timeout = recheck ? 0 : std::max<long>(0, static_cast<long>(untilWake.count()) + 1);
      const int polledCount =
          ::poll(items.data(), items.size(), static_cast<int>(std::min<long>(timeout, 2147483647L)));
      wakeUp_->leaveWait();
      if (polledCount < 0) {
        if (errno != EINTR) LOG4CPLUS_ERROR(logger_, "Poll failed: " << std::strerror(errno));
        continue;
      }
      if (items[0].revents != 0) {
        wakeUp_->clear();
        runCommands();
      }
      if ((items[1].revents != 0 || dealersRecheck_) && !stopping_) forwardFromDealers();
      for (std::size_t i = 0; i < polled.size() && !stopping_; ++i) {
        const auto& reader = polled[i];
        const bool readPending = reader->client && reader->link->takeReadPending();
        if (readPending || items[2 + i].revents != 0 || reader->recheck) dispatchReadable(reader);
      }
      for (std::size_t i = 0; i < monitored.size() && !stopping_; ++i) {
        if (items[2 + polled.size() + i].revents != 0 || monitored[i]->monitorRecheck) dispatchMonitor(monitored[i]);
      }
      const std::size_t firstEndpoint = 2 + polled.size() + monitored.size();
      for (std::size_t i = 0; i < endpointCount && !stopping_; ++i) {
        auto endpoint = endpoints_.find(endpointNames[i]);
        if (endpoint == endpoints_.end()) continue;
        if (items[firstEndpoint + i].revents != 0 || endpoint->second.recheck) readSubscriptions(endpoint->second);
      }
      if (!stopping_) announceOverdue();
      if (!stopping_ && std::chrono::steady_clock::now() >= nextHousekeeping_) {
        housekeeping();
        nextHousekeeping_ = std::chrono::steady_clock::now() + options_.housekeepingPeriod;
      }
    } catch (const std::exception& e) {
      LOG4CPLUS_ERROR(logger_, "Poller round failed: " << e.what());
    }
  }
  shutdown();
  threadId_ = std::thread::id();
}

void Poller::runCommands() {
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard<std::mutex> lock(commandsMutex_);
    batch.swap(commands_);
  }
  for (auto& command : batch) {
    if (stopping_) return;
    try {
      command();
    } catch (const std::exception& e) {
      LOG4CPLUS_ERROR(logger_, "Transport command failed: " << e.what());
    }
  }
}

void Poller::forwardFromDealers() {
  dealersRecheck_ = true;  // unless it ends on a look that finds nothing, after which the descriptor signals again
  for (int n = 0; n < kBatch; ++n) {
    zmq::message_t identity;
    if (!receiveFrame(dealers_, identity, zmq::recv_flags::dontwait)) {
      dealersRecheck_ = false;
      return;
    }
    // Reused with their capacity, so that forwarding a message allocates nothing.
    std::vector<zmq::message_t>& frames = forwardedFrames_;
    frames.clear();
    for (bool more = identity.more(); more; more = frames.back().more()) {
      frames.emplace_back();
      (void)receiveFrame(dealers_, frames.back(), zmq::recv_flags::none);  // the parts of a message arrive together
    }
    forwardedIdentity_.assign(identity.data<char>(), identity.size());
    route(forwardedIdentity_, frames);
  }
}

void Poller::route(const std::string& identity, std::vector<zmq::message_t>& frames) {
  if (auto publisher = publishers_.find(identity); publisher != publishers_.end()) {
    auto endpoint = endpoints_.find(publisher->second.endpoint);
    if (endpoint != endpoints_.end()) {
      (void)sendFrames(*endpoint->second.socket, frames);  // PUB drops, never blocks
      endpoint->second.recheck = true;                     // the send may have taken a subscription's notification
    }
    return;
  }
  if (auto client = clients_.find(identity); client != clients_.end()) {
    if (frames.size() < 3) return;  // a heartbeat answer: the client is alive, nothing to forward
    // The client's socket queues only for a connection that is up (ZMQ_IMMEDIATE): a request is
    // never held for a server to come, where it would be executed after its call had failed.
    // ZMQ_EVENTS first: unlike a send, it always takes in a connection that has just come up.
    std::shared_ptr<Reader> reader = client->second;
    bool sent;
    {
      std::lock_guard<ClientSocket> lock(*reader->link);
      zmq::socket_t& socket = *reader->socket;
      sent = reader->announced && (socketEvents(socket) & ZMQ_POLLOUT) && sendFrames(socket, frames);
      reader->recheck = true;  // the ZMQ_EVENTS or the send may have taken a reply's notification
    }
    if (!sent) dropRequest(reader, frames);
    return;
  }
  LOG4CPLUS_DEBUG(logger_, "Message from an unregistered DEALER dropped");
}

void Poller::dropRequest(const std::shared_ptr<Reader>& client, std::vector<zmq::message_t>& frames) {
  CORLA_LOG_LIMITED(droppedRequestLog_, LOG4CPLUS_WARN, logger_,
                    "Request dropped: no connection to the server is up, or the client's send queue is full");
  vantor::corla::rux::rr::RuxHeader header;
  if (!header.ParseFromArray(frames[1].data(), static_cast<int>(frames[1].size())) || !header.has_sequence_number()) {
    return;
  }
  std::shared_ptr<EventsHandler> target = client->handler.lock();
  if (!target) return;
  try {
    target->requestDropped(header.sequence_number());
  } catch (const std::exception& e) {
    LOG4CPLUS_ERROR(logger_, "Event handler failed on a dropped request: " << e.what());
  } catch (...) {
    LOG4CPLUS_ERROR(logger_, "Event handler failed on a dropped request: unknown exception");
  }
}

void Poller::readSubscriptions(Endpoint& endpoint) {
  zmq::socket_t& socket = *endpoint.socket;
  endpoint.recheck = true;  // unless it ends on a look that finds nothing, after which the descriptor signals again
  for (int n = 0; n < kBatch && !stopping_; ++n) {
    zmq::message_t message;
    if (!receiveFrame(socket, message, zmq::recv_flags::dontwait)) {
      endpoint.recheck = false;
      return;
    }
    // Without a connection: ZeroMQ cancels what a closed connection held, which is gone with it.
    SubscriberConnection* connection = connectionOf(endpoint, message);
    if (connection == nullptr || connection->dropped) continue;
    const auto* bytes = static_cast<const unsigned char*>(message.data());
    // Only subscriptions and their cancellations of whole topic frames of this version count; the
    // manual socket keeps none of the others for delivery.
    const bool topicSized = message.size() == 9 && (bytes[0] == 0 || bytes[0] == 1);
    const std::string topic = topicSized ? std::string(static_cast<const char*>(message.data()) + 1, 8) : std::string();
    const bool ours = topicSized && getFrame0Version(topic) == RUX_VERSION;
    if (message.size() > 0 && bytes[0] == 0) {
      if (ours && connection->topics.erase(topic) > 0) socket.set(zmq::sockopt::unsubscribe, topic);
      continue;
    }
    if (!ours) {
      refuse(*connection, "not a topic frame of this transport");
      continue;
    }
    if (connection->topics.count(topic) == 0 && connection->topics.size() >= options_.subscriptionsPerConnection) {
      refuse(*connection, "it holds " + std::to_string(connection->topics.size()) + " topics already");
      continue;
    }
    connection->topics.insert(topic);
    socket.set(zmq::sockopt::subscribe, topic);  // for the connection that sent it
  }
}

Poller::SubscriberConnection* Poller::connectionOf(Endpoint& endpoint, zmq::message_t& subscription) {
  const int fd = zmq_msg_get(subscription.handle(), ZMQ_SRCFD);  // -1 without a connection
  if (fd < 0) return nullptr;
  std::string peer = peerName(fd);
  auto it = endpoint.connections.find(fd);
  if (peer.empty()) {
    if (it != endpoint.connections.end()) endpoint.connections.erase(it);
    return nullptr;
  }
  if (it == endpoint.connections.end() || it->second.peer != peer) {
    it = endpoint.connections.insert_or_assign(fd, SubscriberConnection{fd, std::move(peer), {}, 0, false}).first;
  }
  return &it->second;
}

void Poller::refuse(SubscriberConnection& connection, const std::string& reason) {
  ++connection.refused;
  if (connection.topics.size() + connection.refused <= options_.subscriptionsPerConnection) {
    CORLA_LOG_LIMITED(refusedSubscriptionLog_, LOG4CPLUS_WARN, logger_,
                      "Subscription refused from " << connection.peer << ": " << reason);
    return;
  }
  // ZeroMQ frees what it recorded for a connection only when the connection closes. The descriptor
  // stays ZeroMQ's, which closes it when it sees the connection end; its peer was checked just now.
  connection.dropped = true;
  ::shutdown(connection.fd, SHUT_RDWR);
  CORLA_LOG_LIMITED(refusedSubscriptionLog_, LOG4CPLUS_WARN, logger_,
                    "Subscriber connection from " << connection.peer << " closed: it asked for more than "
                                                  << options_.subscriptionsPerConnection << " subscriptions");
}

void Poller::forgetClosedConnections() {
  for (auto& [name, endpoint] : endpoints_) {
    for (auto it = endpoint.connections.begin(); it != endpoint.connections.end();) {
      if (peerName(it->first) != it->second.peer) {
        it = endpoint.connections.erase(it);
      } else {
        ++it;
      }
    }
  }
}

void Poller::dispatchReadable(const std::shared_ptr<Reader>& reader) {
  // A client's senders share its socket: each use holds the link's lock, the handler's reads too,
  // but not the delivery as a whole, so that a sender never waits while replies are completed.
  const std::shared_ptr<ClientSocket> link = reader->link;
  reader->recheck = false;
  for (int n = 0; n < kBatch && reader->active && !stopping_; ++n) {
    const std::shared_ptr<zmq::socket_t> socket = reader->socket;
    // Also ends the wait's notification: after a look that finds nothing, the descriptor signals again.
    // A client's look covers every send so far, and finds nothing while a synchronous caller reads.
    if (!socket || !(link ? link->hasMessage() : hasMessage(*socket))) return;
    forgetLastReceive();
    if (!deliver(reader->handler, socket, POLLER_READABLE)) {
      retire(reader);
      return;
    }
    // A handler that read until a read found nothing has looked already.
    if (lastReceiveFoundEmpty(*socket)) return;
  }
  reader->recheck = reader->active;  // more may wait, which the descriptor will not signal again
}

void Poller::dispatchMonitor(const std::shared_ptr<Reader>& reader) {
  reader->monitorRecheck = false;  // read until it has nothing, after which the descriptor signals again
  while (reader->active && reader->monitor && !stopping_) {
    zmq::message_t event;
    if (!receiveFrame(*reader->monitor, event, zmq::recv_flags::dontwait)) return;
    while (reader->monitor->get(zmq::sockopt::rcvmore)) {
      zmq::message_t address;
      (void)receiveFrame(*reader->monitor, address, zmq::recv_flags::none);
    }
    if (event.size() < sizeof(std::uint16_t)) continue;
    std::uint16_t id;
    std::memcpy(&id, event.data(), sizeof id);
    if (!reader->announced) {
      // The first attempt has an outcome: the client is told it is registered, connected or not.
      if (id == ZMQ_EVENT_HANDSHAKE_SUCCEEDED) reader->connected = true;
      reader->link->setConnected(reader->connected);
      announce(reader);
      continue;
    }
    RuxCorlaEvent change;
    if (id == ZMQ_EVENT_HANDSHAKE_SUCCEEDED && !reader->connected) {
      change = CONNECTED;
    } else if (id == ZMQ_EVENT_DISCONNECTED && reader->connected) {
      change = DISCONNECTED;
    } else {
      continue;
    }
    reader->connected = change == CONNECTED;
    reader->link->setConnected(reader->connected);
    if (!deliver(reader->handler, reader->socket, change)) retire(reader);
  }
}

void Poller::announce(const std::shared_ptr<Reader>& reader) {
  reader->announced = true;
  if (!deliver(reader->handler, reader->socket, REGISTERED)) {
    retire(reader);
    return;
  }
  // Before any request of the client is read: one sent right after REGISTERED finds it connected.
  if (reader->active && reader->connected && !deliver(reader->handler, reader->socket, CONNECTED)) retire(reader);
}

void Poller::announceOverdue() {
  const auto now = std::chrono::steady_clock::now();
  const auto overdue = [now](const std::shared_ptr<Reader>& reader) {
    return !reader->announced && now >= reader->announceBy;
  };
  // Every round asks: copy the list (an announcement may change it) only when there is one to make.
  if (std::none_of(readers_.begin(), readers_.end(), overdue)) return;
  for (const auto& reader : std::vector<std::shared_ptr<Reader>>(readers_)) {
    if (reader->active && !reader->announced && now >= reader->announceBy) announce(reader);
  }
}

void Poller::housekeeping() {
  for (const auto& reader : std::vector<std::shared_ptr<Reader>>(readers_)) {
    if (!reader->active || stopping_) continue;
    if (reader->client) {
      if (!reader->announced) continue;
      if (!deliver(reader->handler, reader->socket, HEARTBEAT_REQUEST)) retire(reader);
    } else if (reader->handler.expired()) {
      retire(reader);
    }
  }
  removeExpiredPublishers();
  forgetClosedConnections();
  handedOut_.erase(std::remove_if(handedOut_.begin(), handedOut_.end(),
                                  [](const std::weak_ptr<zmq::socket_t>& socket) { return socket.expired(); }),
                   handedOut_.end());
}

bool Poller::deliver(std::weak_ptr<EventsHandler> handler, std::shared_ptr<zmq::socket_t> socket, RuxCorlaEvent event) {
  std::shared_ptr<EventsHandler> target = handler.lock();
  if (!target) return false;
  try {
    target->events(socket, event);
  } catch (const std::exception& e) {
    CORLA_LOG_LIMITED(handlerFailureLog_, LOG4CPLUS_ERROR, logger_,
                      "Event handler failed on event " << static_cast<int>(event) << ": " << e.what());
  } catch (...) {
    CORLA_LOG_LIMITED(handlerFailureLog_, LOG4CPLUS_ERROR, logger_,
                      "Event handler failed on event " << static_cast<int>(event) << ": unknown exception");
  }
  return true;  // releasing `target` may destroy the handler, which may call back into the transport
}

void Poller::retire(const std::shared_ptr<Reader>& reader) {
  if (!reader->active) return;
  reader->active = false;
  readers_.erase(std::remove(readers_.begin(), readers_.end(), reader), readers_.end());
  if (reader->client) {
    auto it = clients_.find(reader->identity);
    if (it != clients_.end() && it->second == reader) clients_.erase(it);
    {
      std::lock_guard<ClientSocket> lock(*reader->link);
      if (reader->monitor) stopMonitor(*reader->socket);
      reader->link->detach();
    }
    std::lock_guard<std::mutex> lock(linksMutex_);
    auto link = links_.find(reader->identity);
    if (link != links_.end() && link->second.lock() == reader->link) links_.erase(link);
  }
  reader->monitor.reset();
  // The handler may still hold the socket: it closes when released, or at shutdown.
  handedOut_.push_back(reader->socket);
  reader->socket.reset();
}

void Poller::releaseEndpoint(const std::string& endpoint) {
  auto it = endpoints_.find(endpoint);
  if (it == endpoints_.end() || --it->second.users > 0) return;
  endpoints_.erase(it);
  std::lock_guard<std::mutex> lock(boundMutex_);
  bound_.erase(endpoint);
}

void Poller::removeExpiredPublishers() {
  for (auto it = publishers_.begin(); it != publishers_.end();) {
    if (it->second.handler.expired()) {
      releaseEndpoint(it->second.endpoint);
      it = publishers_.erase(it);
    } else {
      ++it;
    }
  }
}

void Poller::addPublisher(const std::string& endpoint, const std::string& identity,
                          std::weak_ptr<EventsHandler> handler) {
  if (auto previous = publishers_.find(identity); previous != publishers_.end()) {
    releaseEndpoint(previous->second.endpoint);
    publishers_.erase(previous);
  }
  auto it = endpoints_.find(endpoint);
  if (it == endpoints_.end()) {
    std::unique_ptr<zmq::socket_t> socket;
    try {
      socket = std::make_unique<zmq::socket_t>(context_, zmq::socket_type::xpub);
      applyBoundOptions(*socket, kSubscriptionFrameLimit);
      socket->set(zmq::sockopt::sndhwm, options_.publisherHighWaterMark);
      socket->set(zmq::sockopt::rcvhwm, kSubscriptionQueue);
      socket->set(zmq::sockopt::rcvbuf, kSubscriptionReceiveBuffer);
      socket->set(zmq::sockopt::xpub_manual, 1);
      socket->bind(endpoint);
    } catch (const zmq::error_t& e) {
      LOG4CPLUS_ERROR(logger_, "Cannot bind publisher endpoint " << endpoint << ": " << e.what());
      return;
    }
    {
      std::lock_guard<std::mutex> lock(boundMutex_);
      bound_[endpoint] = socket->get(zmq::sockopt::last_endpoint);
    }
    const int socketFd = socket->get(zmq::sockopt::fd);
    it = endpoints_.emplace(endpoint, Endpoint{std::move(socket), 0, {}, socketFd, true}).first;
  }
  ++it->second.users;
  publishers_[identity] = Publisher{endpoint, handler};
  if (!deliver(handler, nullptr, REGISTERED)) {  // the handler is gone already
    releaseEndpoint(endpoint);
    publishers_.erase(identity);
  }
}

void Poller::removePublisher(const std::string& identity, std::weak_ptr<EventsHandler> handler) {
  if (auto it = publishers_.find(identity); it != publishers_.end()) {
    releaseEndpoint(it->second.endpoint);
    publishers_.erase(it);
  }
  deliver(handler, nullptr, UNREGISTERED);
}

std::shared_ptr<Poller::Connection> Poller::openSubscriber(const std::string& connectTo,
                                                           const std::string& topicFrame) {
  auto connection = std::make_shared<Connection>();
  try {
    connection->socket = std::make_shared<zmq::socket_t>(context_, zmq::socket_type::sub);
    applySubscriberOptions(*connection->socket, socketOptions_);
    connection->socket->set(zmq::sockopt::subscribe, topicFrame);
    connection->socket->connect(connectTo);
  } catch (const zmq::error_t& e) {
    LOG4CPLUS_ERROR(logger_, "Cannot connect subscriber to " << connectTo << ": " << e.what());
    throw CorlaException("Cannot connect subscriber to " + connectTo + ": " + e.what());
  }
  return connection;
}

void Poller::addSubscriber(const std::shared_ptr<Connection>& connection, std::weak_ptr<EventsHandler> handler) {
  auto reader = std::make_shared<Reader>();
  reader->socket = connection->socket;
  reader->socketFd = reader->socket->get(zmq::sockopt::fd);
  reader->handler = handler;
  readers_.push_back(reader);
  if (!deliver(handler, reader->socket, REGISTERED)) retire(reader);
}

void Poller::removeSubscriber(const std::shared_ptr<zmq::socket_t>& socket, std::weak_ptr<EventsHandler> handler) {
  auto it = std::find_if(readers_.begin(), readers_.end(), [&](const std::shared_ptr<Reader>& reader) {
    return !reader->client && reader->socket == socket;
  });
  if (it != readers_.end()) retire(std::shared_ptr<Reader>(*it));
  deliver(handler, nullptr, UNREGISTERED);
}

std::shared_ptr<Poller::Connection> Poller::openClient(const std::string& connectTo) {
  auto connection = std::make_shared<Connection>();
  try {
    connection->socket = std::make_shared<zmq::socket_t>(context_, zmq::socket_type::dealer);
    applyConnectingOptions(*connection->socket, socketOptions_);
    // Queue only for a connection that is up, and drop what was queued when it breaks.
    connection->socket->set(zmq::sockopt::immediate, 1);
    connection->link = std::make_shared<ClientSocket>(connection->socket, wakeUp_);
    // Connection changes come from a monitor, set up before connecting so that none is missed.
    const std::string monitorEndpoint = "inproc://rux-monitor-" + std::to_string(++monitorCount_);
    if (zmq_socket_monitor(connection->socket->handle(), monitorEndpoint.c_str(), kMonitoredClientEvents) != 0) {
      throw zmq::error_t();
    }
    try {
      connection->monitor = std::make_unique<zmq::socket_t>(context_, zmq::socket_type::pair);
      connection->monitor->set(zmq::sockopt::linger, 0);
      connection->monitor->connect(monitorEndpoint);
      connection->socket->connect(connectTo);
    } catch (const zmq::error_t&) {
      stopMonitor(*connection->socket);
      throw;
    }
  } catch (const zmq::error_t& e) {
    LOG4CPLUS_ERROR(logger_, "Cannot connect client to " << connectTo << ": " << e.what());
    throw CorlaException("Cannot connect client to " + connectTo + ": " + e.what());
  }
  return connection;
}

void Poller::addClient(const std::string& identity, const std::shared_ptr<Connection>& connection,
                       std::weak_ptr<EventsHandler> handler) {
  if (auto previous = clients_.find(identity); previous != clients_.end())
    retire(std::shared_ptr<Reader>(previous->second));
  auto reader = std::make_shared<Reader>();
  reader->client = true;
  reader->identity = identity;
  reader->handler = handler;
  reader->socket = connection->socket;
  reader->link = connection->link;
  {
    std::lock_guard<ClientSocket> lock(*reader->link);
    reader->socketFd = reader->socket->get(zmq::sockopt::fd);
  }
  reader->monitor = std::move(connection->monitor);
  reader->monitorFd = reader->monitor->get(zmq::sockopt::fd);
  reader->announced = false;
  reader->announceBy = std::chrono::steady_clock::now() + options_.firstConnectionWait;
  readers_.push_back(reader);
  clients_[identity] = reader;
}

void Poller::removeClient(const std::string& identity, std::weak_ptr<EventsHandler> handler) {
  if (auto it = clients_.find(identity); it != clients_.end()) retire(std::shared_ptr<Reader>(it->second));
  deliver(handler, nullptr, UNREGISTERED);
}

void Poller::rememberLink(const std::string& identity, const std::shared_ptr<ClientSocket>& link) {
  std::lock_guard<std::mutex> lock(linksMutex_);
  links_[identity] = link;
}

std::shared_ptr<ClientLink> Poller::clientLink(const std::string& identity) const {
  std::lock_guard<std::mutex> lock(linksMutex_);
  auto it = links_.find(identity);
  return it == links_.end() ? nullptr : it->second.lock();
}

std::string Poller::boundEndpoint(const std::string& endpoint) const {
  std::lock_guard<std::mutex> lock(boundMutex_);
  auto it = bound_.find(endpoint);
  return it == bound_.end() ? std::string() : it->second;
}

void Poller::shutdown() {
  // Every socket of the context must be closed before it terminates, including those still held
  // by handlers of live registrations; they are used on this thread only, which is ending.
  for (const auto& reader : readers_) {
    reader->active = false;
    std::unique_lock<ClientSocket> lock;
    if (reader->link) {
      lock = std::unique_lock<ClientSocket>(*reader->link);
      reader->link->detach();
    }
    if (reader->monitor) {
      stopMonitor(*reader->socket);
      reader->monitor->close();
    }
    reader->socket->close();
  }
  readers_.clear();
  {
    std::lock_guard<std::mutex> lock(linksMutex_);
    links_.clear();
  }
  clients_.clear();
  publishers_.clear();
  endpoints_.clear();
  {
    std::lock_guard<std::mutex> lock(boundMutex_);
    bound_.clear();
  }
  for (const auto& weak : handedOut_) {
    if (auto socket = weak.lock()) socket->close();
  }
  handedOut_.clear();
  dealers_.close();
}

}  // namespace vantor::corla::rux::detail
