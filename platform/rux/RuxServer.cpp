#include "vantor/corla/rux/rr/RuxServer.hpp"

#include <poll.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include <log4cplus/loggingmacros.h>

#include "SocketSetup.hpp"
#include "WakeUpFd.hpp"
#include "corla/CorlaException.hpp"
#include "network/uri.hpp"
#include "vantor/corla/util/LogRateLimit.hpp"
#include "vantor/corla/util/OwnedThreads.hpp"
#include "vantor/corla/util/logging.hpp"
#include "vantor/corla/util/util.hpp"

namespace vantor::corla::rux::detail::rr {

namespace {

using vantor::corla::rux::rr::ReplyHeader;
using vantor::corla::rux::rr::RuxHeader;

// Requests, and reply work items, handled per round before the other source gets its turn.
constexpr int kBatch = 64;
constexpr int kRepliesPerRound = 1024;

// The reply executor and the executor reference that continuations are attached with. A future
// keeps a reference to that object, so when its server goes it is closed and kept for the life of
// the process: a future completed later then finds it and its continuation is dropped.
struct ReplyExecutor {
  explicit ReplyExecutor(std::function<void()> wakeUp) : pool(std::move(wakeUp)), ref(pool) {}
  detail::pollable_thread_pool pool;
  boost::executors::executor_ref<detail::pollable_thread_pool> ref;
};

void keepForLateCompletions(std::shared_ptr<ReplyExecutor> executor) {
  static std::mutex mutex;
  static std::vector<std::shared_ptr<ReplyExecutor>> retired;
  std::lock_guard<std::mutex> lock(mutex);
  retired.push_back(std::move(executor));
}

// "tcp://" + the authority of a server URI; a port "*" binds an ephemeral port, as 0 does.
std::string bindAddress(std::string uri) {
  const auto start = uri.find("://");
  if (start != std::string::npos) {
    const auto end = uri.find('/', start + 3);
    const auto authorityEnd = end == std::string::npos ? uri.size() : end;
    if (authorityEnd >= 2 && uri.compare(authorityEnd - 2, 2, ":*") == 0) uri.replace(authorityEnd - 1, 1, "0");
  }
  checkRuxUri(uri, true, false);
  return "tcp://" + network::uri(uri).authority();
}

}  // namespace

// The server's socket and its thread, which ends when the server goes, or at the process's exit
// before the static objects (see util::OwnedThreads).
struct RuxServer::State : util::OwnedThreads {
  // A server bound at `uri` whose thread serves it.
  static std::shared_ptr<State> start(const std::string& uri, std::shared_ptr<RuxCorla> transport,
                                      const Options& options);
  State(const std::string& uri, std::shared_ptr<RuxCorla> transport, const Options& options);
  ~State() override;

  void run();
  void stopThreads() override;
  bool runQueuedReplies();
  void handleRequest(const std::string& peer);
  void send(zmq::socket_t& socket, const std::string& route1, const std::string& route2, const std::string& route3,
            const std::string& reply);
  void sendBareReply(const std::string& peer, const std::string& route2, const std::string& route3,
                     vantor::corla::rux::rr::CompletionCode code, const std::string& text);

  std::shared_ptr<vantor::corla::Corla> corla;  // handed to registrations by reference
  RuxCorla* rux;
  log4cplus::Logger logger;
  zmq::context_t context;
  zmq::socket_t router;
  std::string endpoint;
  std::shared_ptr<WakeUpFd> wakeUp;
  std::shared_ptr<ReplyExecutor> executor;
  std::atomic<bool> stopping{false};
  // What clients can cause at will is logged within a budget.
  util::LogRateLimit malformedLog;
  util::LogRateLimit failedReplyLog;

  std::mutex servicesMutex;
  std::map<std::uint32_t, std::pair<std::string, std::shared_ptr<RuxRrEntity>>> services;  // by topic id
};

RuxServer::State::State(const std::string& uri, std::shared_ptr<RuxCorla> transport, const Options& options)
    : corla(transport),
      rux(transport.get()),
      logger(util::getLogger("tevra.corla.rux.server")),
      context(1),
      router(context, zmq::socket_type::router),
      wakeUp(std::make_shared<WakeUpFd>()) {
  if (!rux) throw CorlaException("A rux server needs a rux transport");
  applyBoundOptions(router, options.maxMessageSize);
  router.set(zmq::sockopt::router_mandatory, true);  // a reply to a vanished client fails visibly
  const std::string address = bindAddress(uri);
  try {
    router.bind(address);
  } catch (const zmq::error_t& e) {
    throw CorlaException("Cannot bind rux server at " + address + ": " + e.what());
  }
  endpoint = router.get(zmq::sockopt::last_endpoint);
  executor = std::make_shared<ReplyExecutor>([weakWakeUp = std::weak_ptr<WakeUpFd>(wakeUp)] {
    if (auto target = weakWakeUp.lock()) target->signal();
  });
}

RuxServer::State::~State() {
  executor->pool.close();
  keepForLateCompletions(std::move(executor));
}

std::shared_ptr<RuxServer::State> RuxServer::State::start(const std::string& uri, std::shared_ptr<RuxCorla> transport,
                                                          const Options& options) {
  auto state = std::make_shared<State>(uri, std::move(transport), options);
  startThreads(state, 1, [state] { state->run(); });
  return state;
}

void RuxServer::State::stopThreads() {
  stopping = true;
  wakeUp->signal();
}

void RuxServer::State::run() {
  pthread_setname_np(pthread_self(), "rux-server");
  executor->pool.setOwnerThread(pthread_self());
  // The router is polled through its ZMQ_FD: one poll call a round instead of a look at the socket
  // before and after it. The descriptor signals only what no use of the socket has taken yet, so the
  // thread waits only after a receive that found nothing and no send since.
  const int routerFd = router.get(zmq::sockopt::fd);
  bool recheck = true;
  while (!stopping) {
    // A plain poll: zmq_poll would first poll once more without waiting.
    std::array<pollfd, 2> items{{{routerFd, POLLIN, 0}, {wakeUp->fd(), POLLIN, 0}}};
    if (::poll(items.data(), items.size(), recheck ? 0 : -1) < 0) {
      if (errno != EINTR) LOG4CPLUS_ERROR(logger, "Server poll failed: " << std::strerror(errno));
      continue;
    }
    if (items[1].revents != 0) wakeUp->clear();
    const bool look = recheck || items[0].revents != 0;
    recheck = false;
    try {
      for (int n = 0; look && !stopping; ++n) {
        if (n == kBatch) {
          recheck = true;  // more may wait: after the queued replies
          break;
        }
        zmq::message_t peer;
        if (!receiveFrame(router, peer, zmq::recv_flags::dontwait)) break;
        try {
          handleRequest(peer.to_string());
        } catch (const std::exception& e) {
          CORLA_LOG_LIMITED(malformedLog, LOG4CPLUS_ERROR, logger, "Request handling failed: " << e.what());
        }
        discardFrames(router);  // e.g. the request frame a type-hash mismatch leaves unread
      }
    } catch (const zmq::error_t& e) {
      CORLA_LOG_LIMITED(malformedLog, LOG4CPLUS_ERROR, logger, "Server receive failed: " << e.what());
      recheck = true;
    }
    if (runQueuedReplies()) recheck = true;  // their sends may have taken a request's notification
  }
  // Work queued before the close still sends its replies; later completions are dropped.
  executor->pool.close();
  while (executor->pool.try_executing_one()) {
  }
  executor->pool.setOwnerThread(pthread_t{});  // a later thread may get this thread's id
  router.close();
}

bool RuxServer::State::runQueuedReplies() {
  for (int n = 0; n < kRepliesPerRound; ++n) {
    if (!executor->pool.try_executing_one()) return n > 0;
  }
  wakeUp->signal();  // more remain: come back after the requests that wait
  return true;
}

void RuxServer::State::handleRequest(const std::string& peer) {
  if (!getSocketHasRcvMore(router)) return;
  const std::string frame0 = readFrame(router);
  if (frame0.size() < 8) {
    CORLA_LOG_LIMITED(malformedLog, LOG4CPLUS_WARN, logger, "Request dropped: its topic frame is shorter than 8 bytes");
    return;
  }
  if (!getSocketHasRcvMore(router)) {
    CORLA_LOG_LIMITED(malformedLog, LOG4CPLUS_WARN, logger, "Request dropped: it has no header");
    return;
  }
  RuxHeader header;
  if (!header.ParsePartialFromString(readFrame(router))) {
    CORLA_LOG_LIMITED(malformedLog, LOG4CPLUS_WARN, logger, "Request dropped: its header does not parse");
    return;
  }
  if (!header.has_sequence_number()) return;  // a heartbeat answer: nothing to answer

  const std::uint32_t topic = getFrame0TopicId(frame0);
  const std::string route2 = createFrame0(topic);
  RuxHeader replyHeader;
  replyHeader.set_sequence_number(header.sequence_number());
  const std::string route3 = replyHeader.SerializePartialAsString();

  if (getFrame0Version(frame0) != RUX_VERSION) {
    CORLA_LOG_LIMITED(malformedLog, LOG4CPLUS_WARN, logger,
                      "Request of transport version " << getFrame0Version(frame0) << " refused");
    sendBareReply(peer, route2, route3, vantor::corla::rux::rr::MALFORMED_REQUEST,
                  "Unsupported rux version " + std::to_string(getFrame0Version(frame0)));
    return;
  }
  std::string name;
  std::shared_ptr<RuxRrEntity> service;
  {
    std::lock_guard<std::mutex> lock(servicesMutex);
    if (auto it = services.find(topic); it != services.end()) std::tie(name, service) = it->second;
  }
  if (!service) {
    sendBareReply(peer, route2, route3, vantor::corla::rux::rr::NO_SUCH_METHOD, "No such service");
    return;
  }
  // A service that raises would otherwise leave its client waiting for a reply that never comes.
  try {
    service->processRequest(router, peer, route2, route3, header);
  } catch (const std::exception& e) {
    CORLA_LOG_LIMITED(malformedLog, LOG4CPLUS_ERROR, logger,
                      "Service " << name << " failed on request " << header.sequence_number() << ": " << e.what());
    sendBareReply(peer, route2, route3, vantor::corla::rux::rr::UNHANDLED_EXCEPTION, e.what());
  } catch (...) {
    CORLA_LOG_LIMITED(malformedLog, LOG4CPLUS_ERROR, logger,
                      "Service " << name << " failed on request " << header.sequence_number());
    sendBareReply(peer, route2, route3, vantor::corla::rux::rr::UNHANDLED_EXCEPTION, "Unknown");
  }
}

void RuxServer::State::send(zmq::socket_t& socket, const std::string& route1, const std::string& route2,
                            const std::string& route3, const std::string& reply) {
  if (!executor->pool.isOwnerThread()) {
    LOG4CPLUS_ERROR(logger, "Reply not sent: replies are sent on the server's thread only");
    throw CorlaException("Reply not sent: replies are sent on the server's thread only");
  }
  std::string failure;
  try {
    const auto more = zmq::send_flags::dontwait | zmq::send_flags::sndmore;
    // The ROUTER admits or refuses a message as a whole at its first frame.
    if (sendFrame(socket, zmq::buffer(route1), more) && sendFrame(socket, zmq::buffer(route2), more) &&
        sendFrame(socket, zmq::buffer(route3), more) &&
        sendFrame(socket, zmq::buffer(reply), zmq::send_flags::dontwait)) {
      return;
    }
    failure = "the client's queue is full";
  } catch (const zmq::error_t& e) {
    failure = e.num() == EHOSTUNREACH ? std::string("the client is gone") : std::string(e.what());
  }
  CORLA_LOG_LIMITED(failedReplyLog, LOG4CPLUS_WARN, logger, "Reply not sent: " << failure);
  throw CorlaException("Reply not sent: " + failure);
}

void RuxServer::State::sendBareReply(const std::string& peer, const std::string& route2, const std::string& route3,
                                     vantor::corla::rux::rr::CompletionCode code, const std::string& text) {
  ReplyHeader reply;
  reply.set_completion_code(code);
  reply.set_message(text);
  try {
    send(router, peer, route2, route3, reply.SerializePartialAsString());
  } catch (const CorlaException&) {
    // logged by send
  }
}

RuxServer::RuxServer(const std::string& uri, std::shared_ptr<RuxCorla> corla)
    : RuxServer(uri, std::move(corla), Options{}) {}

RuxServer::RuxServer(const std::string& uri, std::shared_ptr<RuxCorla> corla, const Options& options)
    : state_(State::start(uri, std::move(corla), options)) {}

// Destroyed by its own work, the loop (holding the state) ends after it.
RuxServer::~RuxServer() { state_->end(); }

void RuxServer::registerService(const std::string& name, std::shared_ptr<RuxRrEntity>& binding) {
  if (!binding) throw CorlaException("Service " + name + " has no binding");
  const std::uint32_t topic = util::topicNameHash("/" + name);
  std::lock_guard<std::mutex> lock(state_->servicesMutex);
  auto [it, added] = state_->services.try_emplace(topic, name, binding);
  if (!added) {
    throw CorlaException(
        "Service " + name + " cannot be registered: " +
        (it->second.first == name ? "already registered" : "its topic collides with " + it->second.first));
  }
}

void RuxServer::registerService(const std::string& library, const std::string& traitsName,
                                const std::shared_ptr<vantor::corla::rr::RrEntity>& implementation,
                                const std::string& name) {
  auto* registration =
      reinterpret_cast<RegisterServiceFunction*>(state_->rux->findServiceRegistration(library, traitsName));
  registration(*this, implementation, name, nullptr, state_->corla);
}

void RuxServer::sendReply(zmq::socket_t& socket, const std::string& route1, const std::string& route2,
                          const std::string& route3, const std::string& reply) {
  state_->send(socket, route1, route2, route3, reply);
}

detail::pollable_thread_pool& RuxServer::replyExecutor() { return state_->executor->pool; }

boost::executors::executor_ref<detail::pollable_thread_pool>& RuxServer::replyExecutorRef() {
  return state_->executor->ref;
}

const std::shared_ptr<vantor::corla::Corla>& RuxServer::getCorla() const { return state_->corla; }

std::string RuxServer::endpoint() const { return state_->endpoint; }

std::string RuxServer::authority() const { return state_->endpoint.substr(state_->endpoint.find("://") + 3); }

bool RuxServer::isServerThread() const { return state_->executor->pool.isOwnerThread(); }

}  // namespace vantor::corla::rux::detail::rr
