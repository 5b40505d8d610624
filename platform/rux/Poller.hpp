#pragma once
// The poller of a RuxCorla: its context, its thread's loop and every socket that loop owns.
//
// Shared by the RuxCorla and its thread, so that a transport destroyed on its own poller thread
// (inside a callback) leaves the loop a live object to finish with. The thread ends when the
// RuxCorla goes, or at the process's exit before the static objects (see util::OwnedThreads).

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <log4cplus/logger.h>
#include <zmq.hpp>

#include "ClientSocket.hpp"
#include "SocketSetup.hpp"
#include "WakeUpFd.hpp"
#include "vantor/corla/rux/RuxCorla.hpp"
#include "vantor/corla/util/LogRateLimit.hpp"
#include "vantor/corla/util/OwnedThreads.hpp"

namespace vantor::corla::rux::detail {

class Poller : public util::OwnedThreads {
 public:
  // A poller whose thread runs its loop.
  static std::shared_ptr<Poller> start(const RuxCorla::Options& options);
  ~Poller() override;

  zmq::context_t& context() { return context_; }
  const std::string& dealerEndpoint() const { return dealerEndpoint_; }

  bool onPollerThread() const { return threadId_.load() == std::this_thread::get_id(); }

  // Runs the command on the poller thread: at once when called there, else queued. Never blocks.
  void execute(std::function<void()> command);

  // The sockets of a client or subscriber, opened and connected on the calling thread so that a
  // failure (a bad endpoint, too many open files) reaches the caller at once as CorlaException.
  struct Connection {
    std::shared_ptr<zmq::socket_t> socket;
    std::unique_ptr<zmq::socket_t> monitor;  // clients only
    std::shared_ptr<ClientSocket> link;      // clients only
  };
  std::shared_ptr<Connection> openSubscriber(const std::string& connectTo, const std::string& topicFrame);
  std::shared_ptr<Connection> openClient(const std::string& connectTo);

  // Commands; poller thread only.
  void addPublisher(const std::string& endpoint, const std::string& identity, std::weak_ptr<EventsHandler> handler);
  void removePublisher(const std::string& identity, std::weak_ptr<EventsHandler> handler);
  void addSubscriber(const std::shared_ptr<Connection>& connection, std::weak_ptr<EventsHandler> handler);
  void removeSubscriber(const std::shared_ptr<zmq::socket_t>& socket, std::weak_ptr<EventsHandler> handler);
  void addClient(const std::string& identity, const std::shared_ptr<Connection>& connection,
                 std::weak_ptr<EventsHandler> handler);
  void removeClient(const std::string& identity, std::weak_ptr<EventsHandler> handler);

  std::string boundEndpoint(const std::string& endpoint) const;

  // The direct request path of a client; from any thread. Remembered when the client is opened,
  // forgotten when its registration ends.
  void rememberLink(const std::string& identity, const std::shared_ptr<ClientSocket>& link);
  std::shared_ptr<ClientLink> clientLink(const std::string& identity) const;

 private:
  explicit Poller(const RuxCorla::Options& options);

  // The thread's loop; returns after stopThreads(), with every socket it knows closed.
  void run();
  void stopThreads() override;

  // A subscriber or client: a socket the loop polls and hands to the handler.
  struct Reader {
    std::shared_ptr<zmq::socket_t> socket;
    std::weak_ptr<EventsHandler> handler;
    bool active = true;
    bool client = false;
    int socketFd = -1;    // polled through its ZMQ_FD
    bool recheck = true;  // the socket may hold messages that its descriptor did not signal
    // Clients only. Their sockets are used under the link's lock, since senders share them.
    std::string identity;
    std::shared_ptr<ClientSocket> link;
    std::unique_ptr<zmq::socket_t> monitor;  // polled through its ZMQ_FD too
    int monitorFd = -1;
    bool monitorRecheck = true;
    bool connected = false;
    bool announced = true;  // REGISTERED delivered; a new client waits for its first connection attempt
    std::chrono::steady_clock::time_point announceBy;
  };
  struct Publisher {
    std::string endpoint;
    std::weak_ptr<EventsHandler> handler;
  };
  // A subscriber's connection to a publisher endpoint, known by the descriptor its subscriptions
  // come from (ZMQ_SRCFD) and by the address of its peer, which tells a reused descriptor apart.
  struct SubscriberConnection {
    int fd;
    std::string peer;              // address:port of the subscriber's end
    std::set<std::string> topics;  // accepted topic frames
    std::size_t refused = 0;       // subscriptions not taken, which ZeroMQ records all the same
    bool dropped = false;          // shut down: what still comes from it is ignored
  };
  struct Endpoint {
    std::unique_ptr<zmq::socket_t> socket;  // XPUB, subscriptions handled here
    int users = 0;
    std::map<int, SubscriberConnection> connections;  // by socket descriptor
    int socketFd = -1;                                // polled through its ZMQ_FD
    bool recheck = true;                              // a send or a full batch may have left subscriptions unsignalled
  };

  void runCommands();
  void forwardFromDealers();
  void route(const std::string& identity, std::vector<zmq::message_t>& frames);
  void dispatchReadable(const std::shared_ptr<Reader>& reader);
  void dispatchMonitor(const std::shared_ptr<Reader>& reader);
  void announce(const std::shared_ptr<Reader>& reader);
  void announceOverdue();
  void readSubscriptions(Endpoint& endpoint);
  // The connection a subscription came from, or null when it has closed since.
  SubscriberConnection* connectionOf(Endpoint& endpoint, zmq::message_t& subscription);
  void refuse(SubscriberConnection& connection, const std::string& reason);
  void forgetClosedConnections();
  void dropRequest(const std::shared_ptr<Reader>& client, std::vector<zmq::message_t>& frames);
  void housekeeping();
  void shutdown();

  // Calls the handler; false when it has expired. Exceptions are logged, never passed on.
  bool deliver(std::weak_ptr<EventsHandler> handler, std::shared_ptr<zmq::socket_t> socket, RuxCorlaEvent event);
  void retire(const std::shared_ptr<Reader>& reader);
  void releaseEndpoint(const std::string& endpoint);
  void removeExpiredPublishers();

  const RuxCorla::Options options_;
  const NetworkSocketOptions socketOptions_;
  log4cplus::Logger logger_;
  zmq::context_t context_;
  std::string dealerEndpoint_;
  zmq::socket_t dealers_;  // ROUTER: every DEALER of createDealer connects here
  // Every socket is polled through its ZMQ_FD, by one poll call a round (zmq_poll would look at
  // each socket before and after it, and poll once more without waiting first). The descriptor
  // signals only what no look at the socket has taken yet, so a socket whose last look was not one
  // that found nothing is looked at again before the thread waits.
  int dealersFd_ = -1;
  bool dealersRecheck_ = true;
  const std::shared_ptr<WakeUpFd> wakeUp_;  // shared with the clients' links
  std::atomic<std::thread::id> threadId_{};
  std::atomic<bool> stopping_{false};

  // What outside peers can cause at will is logged within a budget.
  util::LogRateLimit droppedRequestLog_;
  util::LogRateLimit refusedSubscriptionLog_;
  util::LogRateLimit handlerFailureLog_;

  std::mutex commandsMutex_;
  std::deque<std::function<void()>> commands_;

  // Poller thread only.
  std::vector<std::shared_ptr<Reader>> readers_;
  std::map<std::string, std::shared_ptr<Reader>> clients_;  // by the identity of the client's DEALER
  std::map<std::string, Publisher> publishers_;             // by the identity of the publisher's DEALER
  std::map<std::string, Endpoint> endpoints_;
  std::string forwardedIdentity_;                        // of the message being forwarded
  std::vector<zmq::message_t> forwardedFrames_;          // its frames after the identity
  std::vector<std::weak_ptr<zmq::socket_t>> handedOut_;  // closed at shutdown if still open
  std::atomic<unsigned> monitorCount_{0};
  std::chrono::steady_clock::time_point nextHousekeeping_;

  mutable std::mutex linksMutex_;
  std::map<std::string, std::weak_ptr<ClientSocket>> links_;  // by the identity of the client's DEALER

  mutable std::mutex boundMutex_;
  std::map<std::string, std::string> bound_;  // endpoint -> address actually bound
};

}  // namespace vantor::corla::rux::detail
