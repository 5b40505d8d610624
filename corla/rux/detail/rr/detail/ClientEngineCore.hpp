#pragma once
// The body of every rux request/reply client engine, compiled once: registration with the
// transport, numbered requests, the table of requests waiting for their reply, reply matching,
// time-outs, heartbeat answers and connection listeners. It moves serialized requests and hands each
// reply frame to the pending entry of its request, which alone knows the reply's type
// (ClientAsyncEngine.hpp).
//
// Threads: application threads send requests (on the client's network socket itself, through the
// transport's ClientLink) and close; the transport's poller thread delivers events (replies,
// connection changes, heartbeats); a time-out thread exists while a call time-out is in force. A
// synchronous caller reads the replies itself while it waits for its own, when no other one does
// (awaitReply). Pending entries are completed on those threads; a stub's call hands its reply on to
// the client's own executor, where the call's future completes (see clientAsync.hpp), except a
// synchronous call's reply, converted where it completes (SynchronousCallScope.hpp).

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <log4cplus/logger.h>
#include <zmq.hpp>

#include "corla/rux/detail/rr/detail/ClearableNotificationQueue.hpp"
#include "corla/rux/detail/rr/detail/SynchronousCallScope.hpp"
#include "vantor/corla/future.hpp"
#include "vantor/corla/rux/EventsHandler.hpp"
#include "vantor/corla/rux/RuxCorla.hpp"
#include "vantor/corla/rux/rr/ClientLink.hpp"
#include "vantor/corla/util/AdaptiveMutex.hpp"
#include "vantor/corla/util/LogRateLimit.hpp"
#include "vantor/corla/util/tracing.hpp"

namespace google::protobuf {
class MessageLite;
}  // namespace google::protobuf

namespace vantor::corla::rux::detail::rr::detail {

// Milliseconds that stand for "never".
constexpr long kNoCallTimeout = 2147483647L;

// The age at which a pending request fails: the reply time of the quality-of-service list when it
// holds one, else a positive "rux.rr.callTimeoutSec" (saturating), else never.
long callTimeoutMs(const qos::QoSList& qos, const Corla::Properties& properties);

// The promise of one request, typed by the engine template.
class PendingReply {
 public:
  virtual ~PendingReply() = default;
  // Takes the reply frame in; false when the frame is no reply.
  virtual bool parse(const zmq::message_t& frame) = 0;
  // Fulfils the promise with the reply taken in.
  virtual void fulfil() = 0;
  virtual void fail(const boost::exception_ptr& error) = 0;
};

class ClientEngineCore {
 public:
  using Listener = std::function<void(bool)>;
  using Listeners = ClearableNotificationQueue<Listener>;
  // Whether a frame parses as a reply of the engine's type (for replies no request waits for).
  using ReplyCheck = bool (*)(const zmq::message_t& frame);

  // Checks the URI and creates the DEALER; registers nothing yet (init does).
  ClientEngineCore(const std::string& uri, const qos::QoSList& qos, const Corla::Properties& properties,
                   const std::shared_ptr<RuxCorla>& corla, std::uint32_t typeHash, ReplyCheck isReply);
  ~ClientEngineCore();

  ClientEngineCore(const ClientEngineCore&) = delete;
  ClientEngineCore& operator=(const ClientEngineCore&) = delete;

  void events(std::shared_ptr<zmq::socket_t>& socket, RuxCorlaEvent event);
  std::shared_ptr<Corla> getCorla() const { return corla_; }
  future<void> asyncConnect();
  std::function<void()> registerConnectionListener(Listener listener) { return listeners_->add(std::move(listener)); }

  // Registers `handler` with the transport, waits for its confirmation (CorlaException after
  // 5000 ms) and starts the time-out task when a call time-out is in force.
  void init(const std::weak_ptr<EventsHandler>& handler);
  // Unregisters (without waiting when `handler` is empty: from the destructor), fails the pending
  // requests with "Client disconnected", ends the time-out task and drops the listeners.
  void close(const std::weak_ptr<EventsHandler>& handler, bool inDestructor);
  bool closed() const { return lifecycle_ == kClosed; }

  // Numbers the request (whose header the caller has set), enters `reply` into the pending table
  // and sends the request without blocking. IllegalStateException before init or after close;
  // CorlaException "Failed to send request, send queue full." when the socket refuses the message.
  // With no connection up, a call with a time-out waits for one until it times out (its request is
  // held and sent when the connection comes up: a server refuses it after its deadline); one
  // without fails at once ("Client disconnected"). `synchronous`: the calling thread goes on to
  // awaitReply.
  void sendRequest(const google::protobuf::MessageLite& request, std::unique_ptr<PendingReply> reply,
                   const std::shared_ptr<util::tracing::Span>& span, bool synchronous = false);

  // A synchronous caller's wait for the reply that completes `waiter`: while no other thread does,
  // the caller reads the client's replies itself (completing any it reads), so that its own wakes it
  // directly. Returns once `waiter` has its result, at `deadline`, or at once when the caller cannot
  // read; the caller then waits on `waiter` for the thread that reads.
  void awaitReply(SynchronousCallWaiter& waiter, std::chrono::steady_clock::time_point deadline);

  // The transport dropped the request (no connection to the server was up): its call fails now
  // with "Client disconnected" instead of waiting for a time-out that may never come.
  void failDropped(std::int32_t sequenceNumber);

  // The deadline of a call sent now, in seconds since the Unix epoch by the system clock; none
  // without a call time-out.
  std::optional<double> deadlineOfCallSentNow() const;

 private:
  using Clock = std::chrono::steady_clock;
  enum Lifecycle : int { kNotInitialised = 0, kInitialised = 1, kClosed = 2 };

  // A request that no connection was up for, kept until one comes up.
  struct HeldRequest {
    std::string header;
    zmq::message_t body;
  };

  struct Pending {
    Clock::time_point registered;
    std::unique_ptr<PendingReply> reply;
    std::unique_ptr<HeldRequest> held;  // null once sent
  };

  void checkState() const;
  [[noreturn]] void failClosed() const;
  void setRegistration(std::shared_ptr<zmq::socket_t> socket, RuxCorlaEvent state);
  bool send(const std::string& headerBytes, zmq::message_t& body);
  // Keeps a request that found no connection up, to be sent when one comes up.
  void hold(std::int32_t sequenceNumber, const std::string& headerBytes, zmq::message_t body);
  // Sends the held requests that have not timed out, while a connection is up.
  void sendHeld();
  // Back into the table after a reply frame that did not parse; failed instead after close.
  void restorePending(std::int32_t sequenceNumber, Pending pending);
  void sendHeartbeat();
  void readData();
  // Reads up to a batch of replies from `socket`, under the link's lock once senders share it, and
  // completes them; true when a read found none waiting (or reading failed).
  bool readReplies(zmq::socket_t* socket, ClientLink::Reader reader, std::vector<zmq::message_t>& frames,
                   std::vector<std::unique_ptr<PendingReply>>& answered);
  bool receiveReply(zmq::socket_t* socket, ClientLink::Reader reader, std::vector<zmq::message_t>& frames);
  // Matches and parses the reply in `frames`, into `answered`; a malformed one is logged and dropped.
  void takeReply(const std::vector<zmq::message_t>& frames, std::vector<std::unique_ptr<PendingReply>>& answered);
  bool repliesAwaited();
  void runTimer();
  void checkForPendingRequestsTimeout();
  void cancelAllPendingRequests();  // under the pending mutex
  void notifyConnectionChange(bool connected);

  static constexpr int kReplyBatch = 64;  // replies read per readable event

  const std::chrono::milliseconds registrationWait_{5000};
  const std::chrono::milliseconds timerPeriod_{1000};
  const std::string uri_;
  const qos::QoSList qos_;
  const Corla::Properties properties_;
  const std::shared_ptr<RuxCorla> corla_;
  log4cplus::Logger logger_;
  std::atomic<std::int32_t> requestCounter_{0};
  std::mutex sendMutex_;
  std::shared_ptr<zmq::socket_t> dealer_;  // after corla_: closed before the transport can go
  // The direct request path, set by init; null when the transport offers none for this client, and
  // requests then go through dealer_. Its lock also guards the poller's reads of the socket.
  std::shared_ptr<ClientLink> link_;
  std::string topicFrame_;
  int registrationState_ = NONE;  // under eventMutex_
  std::mutex eventMutex_;
  std::condition_variable eventChanged_;
  std::shared_ptr<zmq::socket_t> eventSocket_;  // under eventMutex_; written on the poller thread only
  std::atomic<int> lifecycle_{kNotInitialised};
  util::AdaptiveMutex pendingMutex_;  // met by every sender and the reader of the replies
  std::map<std::int32_t, Pending> pending_;
  // Requests whose replies the poller has read, to be completed when the batch has been.
  std::vector<std::unique_ptr<PendingReply>> answered_;
  std::vector<zmq::message_t> replyFrames_;  // the message the poller is reading
  bool closing_ = false;                     // under pendingMutex_
  std::atomic<bool> connected_{false};
  std::unique_ptr<boost::promise<void>> connectPromise_;
  const std::string heartbeatHeader_;
  const std::shared_ptr<Listeners> listeners_;
  const unsigned version_;
  const std::uint32_t typeHash_;
  const ReplyCheck isReply_;
  util::LogRateLimit malformedReplyLog_;  // what a server sends is logged within a budget
  long callTimeout_ = kNoCallTimeout;
  std::future<void> timer_;
  std::mutex timerMutex_;
  std::condition_variable timerChanged_;
};

}  // namespace vantor::corla::rux::detail::rr::detail
