#pragma once
// The state machine of one client: connection, secure channel, session, requests in flight,
// subscription and monitored items. Everything but the entry points marked "any thread" runs on
// the client's network thread.

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/buffer.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include "platform/opcua/Dispatcher.hpp"
#include "platform/opcua/ServiceMessages.hpp"
#include "platform/opcua/TcpMessages.hpp"
#include "vantor/corla/opcua/OpcUaClient.hpp"
#include "vantor/corla/util/LogRateLimit.hpp"
#include "vantor/corla/util/logging.hpp"

namespace vantor::corla::opcua::detail {

// What became of a request: the server's answer (its type, header and a decoder at its body), or,
// with `answer` null, the failure that ended it without one.
struct Outcome {
  UA_StatusCode failure = UA_STATUSCODE_GOOD;
  const wire::ResponsePrefix* answer = nullptr;
  wire::Decoder* body = nullptr;

  // The service result, or the failure; BadUnknownResponse for an answer of an unexpected type.
  UA_StatusCode status(std::uint16_t expectedType) const;
};

// A request: its encoded body, its deadline and what to do with its outcome (called once, on the
// network thread).
class Request {
 public:
  Request(std::uint16_t typeId, std::string body, std::chrono::steady_clock::time_point deadline, bool fromUser)
      : typeId(typeId), body(std::move(body)), deadline(deadline), callerDeadline(deadline), fromUser(fromUser) {}
  virtual ~Request() = default;
  virtual void complete(Outcome& outcome) = 0;

  const std::uint16_t typeId;
  std::string body;
  const std::chrono::steady_clock::time_point deadline;
  // When the caller stops waiting, told to the server as the request's time-out hint, so that it may
  // drop a request nobody waits for any more. The client itself gives up at `deadline`.
  std::chrono::steady_clock::time_point callerDeadline;
  // A user's request waits for a session when there is none; the client's own requests belong to
  // the connection they were made on.
  const bool fromUser;
};

template <class F>
class RequestWith final : public Request {
 public:
  RequestWith(std::uint16_t typeId, std::string body, std::chrono::steady_clock::time_point deadline, bool fromUser,
              F onOutcome)
      : Request(typeId, std::move(body), deadline, fromUser), onOutcome_(std::move(onOutcome)) {}
  void complete(Outcome& outcome) override { onOutcome_(outcome); }

 private:
  F onOutcome_;
};

template <class F>
std::unique_ptr<Request> makeRequest(std::uint16_t typeId, std::string body,
                                     std::chrono::steady_clock::time_point deadline, bool fromUser, F onOutcome) {
  return std::make_unique<RequestWith<F>>(typeId, std::move(body), deadline, fromUser, std::move(onOutcome));
}

class ClientCore : public std::enable_shared_from_this<ClientCore> {
 public:
  using Clock = std::chrono::steady_clock;

  ClientCore(std::string endpoint, OpcUaClientOptions options);
  ~ClientCore();

  void start();     // any thread: starts the threads and the first connection attempt
  void shutdown();  // any thread: closes the session and channel and ends the threads; idempotent

  bool isConnected() const { return connected_.load(); }
  bool isShutDown() const { return shutDown_.load(); }

  // Any thread: when the client gives up a request with the given deadline. A deadline that has
  // already passed stands for "nobody waits for the outcome".
  Clock::time_point effectiveDeadline(Clock::time_point requested) const;
  void submit(std::unique_ptr<Request> request);
  OpcUaClient::MonitoredItemHandle monitor(const UA_NodeId& nodeId, double samplingIntervalMs,
                                           OpcUaClient::DataChangeCallback callback);
  OpcUaClient::ConnectionHandle addConnectionCallback(OpcUaClient::ConnectionCallback callback);

 private:
  enum class Phase {
    Idle,
    Connecting,
    Hello,
    OpeningChannel,
    CreatingSession,
    ActivatingSession,
    Active,
    Closing,
    Closed
  };

  struct Pending {
    std::unique_ptr<Request> request;
    std::unique_ptr<boost::asio::steady_timer> timer;
    bool sent = false;
  };

  struct Outgoing {
    std::string head;
    std::string body;
  };

  enum class ItemState { Wanted, Creating, Created, Failed };
  struct MonitoredItem {
    UaCpp<UA_NodeId> nodeId;
    double samplingIntervalMs = 0;
    std::shared_ptr<NotificationQueue<OpcUaClient::DataChangeCallback>::Entry> entry;
    std::uint32_t serverId = 0;
    ItemState state = ItemState::Wanted;
  };

  // Connection.
  void connect();
  void onConnected();
  void sendHello();
  void readMore();
  void onRead(std::size_t bytes);
  void handleChunk(const wire::Chunk& chunk);
  void handleMessage(const wire::ChannelMessage& message);
  void connectionLost(UA_StatusCode status, const std::string& reason);
  void scheduleReconnect();

  // Secure channel and session. A handshake step drops the connection when it fails.
  template <class Decode, class Next>
  void handshake(std::uint16_t requestType, std::string body, const char* step, Decode decode, Next next);
  void openChannel(bool renew);
  void scheduleRenewal(std::uint32_t lifetimeMs);
  void createSession();
  void activateSession(const std::string& policyId);
  void onSessionActive();
  void scheduleKeepAlive();
  void keepAlive();
  void beginClose();
  void finishClose();
  void runNetworkThread();

  // Requests.
  void issue(std::unique_ptr<Request> request);  // the client's own requests, on the network thread
  void send(std::uint32_t handle);
  void sendCloseChannel();
  void sendUnsentRequests();
  void expire(std::uint32_t handle);
  void finish(std::uint32_t handle, Outcome& outcome);
  void failRequests(UA_StatusCode status, bool includingUnsent);
  void write(Outgoing outgoing);
  void writeNext();

  // Subscription.
  void syncMonitoredItems();
  void createSubscription();
  void createMonitoredItems();
  void deleteMonitoredItems(std::vector<std::uint32_t> serverIds);
  void publish();
  bool callbacksBehind();
  void onPublish(Outcome& outcome);
  void retryPublish();
  void watchPublishing();
  void deliver(std::vector<wire::ItemNotification>& notifications);
  static wire::ItemNotification refusalOf(std::uint32_t clientHandle, UA_StatusCode status);
  void restartSubscription();  // the server dropped it: make it and its items again
  void subscriptionLost();     // the connection went: nothing of it is left on the server
  void notifyConnection(bool connected);

  bool stale(std::uint64_t generation) const { return generation != generation_; }
  std::uint32_t timeoutHint(Clock::time_point deadline) const;
  const UA_NodeId* authenticationToken() const;

  const std::string endpoint_;
  const OpcUaClientOptions options_;
  std::string host_;
  std::string port_;
  log4cplus::Logger logger_;

  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
  boost::asio::ip::tcp::resolver resolver_;
  boost::asio::ip::tcp::socket socket_;
  boost::asio::steady_timer connectTimer_;
  boost::asio::steady_timer reconnectTimer_;
  boost::asio::steady_timer renewTimer_;
  boost::asio::steady_timer keepAliveTimer_;
  boost::asio::steady_timer publishRetryTimer_;
  boost::asio::steady_timer publishWatchTimer_;
  class NetworkThread;
  std::shared_ptr<NetworkThread> networkThread_;
  Dispatcher dispatcher_;
  // Shared with the tasks on the callback thread, which may outlive this object by one task.
  std::shared_ptr<NotificationQueue<OpcUaClient::DataChangeCallback>> dataCallbacks_;
  std::shared_ptr<NotificationQueue<OpcUaClient::ConnectionCallback>> connectionCallbacks_;

  // Notifications handed to the callback thread and not yet delivered. Above the options' bound the
  // client sends no new Publish request, so that the server keeps (or drops, flagging the overflow)
  // what a slow callback cannot take, until the callback thread is down to a quarter of the bound.
  struct CallbackBacklog {
    std::atomic<std::size_t> notifications{0};
    std::atomic<bool> publishingHeldBack{false};
  };
  const std::shared_ptr<CallbackBacklog> callbackBacklog_ = std::make_shared<CallbackBacklog>();

  // Budgets of the lines that a server or a callback can repeat at will, one per kind.
  struct LogLimits {
    util::LogRateLimit publishFailures;
    util::LogRateLimit malformedAnswers;
    util::LogRateLimit refusals;
    util::LogRateLimit callbackFailures;
    util::LogRateLimit requestFailures;
  };
  const std::shared_ptr<LogLimits> logLimits_ = std::make_shared<LogLimits>();

  std::atomic<bool> connected_{false};
  std::atomic<bool> shutDown_{false};

  // Network-thread state.
  Phase phase_ = Phase::Idle;
  std::uint64_t generation_ = 0;  // one per connection attempt; stale completions check it
  std::chrono::milliseconds reconnectDelay_;
  bool reportedLoss_ = false;
  bool wasActive_ = false;

  std::vector<std::uint8_t> readBuffer_;
  std::size_t readStart_ = 0;
  std::size_t readEnd_ = 0;
  wire::MessageAssembler assembler_;
  std::deque<Outgoing> writeQueue_;
  bool writing_ = false;

  wire::TransportLimits serverLimits_;
  std::uint32_t channelId_ = 0;
  std::uint32_t tokenId_ = 0;
  std::uint32_t nextSequenceNumber_ = 1;
  std::uint32_t nextRequestHandle_ = 1;
  std::uint32_t maxRequestSize_ = 0;
  UaCpp<UA_NodeId> authenticationToken_;
  bool haveSession_ = false;
  Clock::time_point lastAnswer_;
  std::chrono::milliseconds keepAliveInterval_;
  bool keepAliveOutstanding_ = false;
  std::function<void()> onClosed_;

  std::map<std::uint32_t, Pending> pending_;

  std::map<std::uint32_t, MonitoredItem> items_;  // by client handle
  std::uint32_t subscriptionId_ = 0;
  bool creatingSubscription_ = false;
  bool creatingItems_ = false;
  int publishesInFlight_ = 0;
  Clock::duration publishTimeout_{std::chrono::seconds(10)};
  // How long the server may leave the client's Publish requests unanswered: its keep-alive period
  // with a margin. Measured from the last answer, or from the first request after none was out.
  Clock::duration publishSilenceLimit_{std::chrono::seconds(10)};
  Clock::time_point lastPublishAnswer_;
  std::vector<wire::Acknowledgement> acknowledgements_;
};

}  // namespace vantor::corla::opcua::detail
