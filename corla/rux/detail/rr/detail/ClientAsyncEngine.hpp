#pragma once
// The engine of every rux request/reply client: registration with the transport, numbered requests,
// the table of requests waiting for their reply, reply matching, time-outs, heartbeat answers and
// connection listeners. It moves whole request and reply messages and knows nothing of methods.
//
// Threads: application threads send requests and close; the transport's poller thread delivers
// events (replies, connection changes, heartbeats); a time-out thread exists while a call time-out
// is in force. Promises are fulfilled on those threads; the continuations attached to their futures
// run on the client's own executor (see clientAsync.hpp), never on the poller.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include <log4cplus/loggingmacros.h>
#include <opentelemetry/trace/provider.h>
#include <zmq.hpp>

#include "corla/CorlaException.hpp"
#include "corla/rux/detail/rr/RequestTypeHash.hpp"
#include "corla/rux/detail/rr/detail/ClearableNotificationQueue.hpp"
#include "network/uri.hpp"
#include "rux.pb.h"
#include "vantor/corla/future.hpp"
#include "vantor/corla/rr/RrEntity.hpp"
#include "vantor/corla/rux/EventsHandler.hpp"
#include "vantor/corla/rux/RuxCorla.hpp"
#include "vantor/corla/rux/RuxHelpers.hpp"
#include "vantor/corla/util/logging.hpp"
#include "vantor/corla/util/tracing.hpp"
#include "vantor/corla/util/util.hpp"

namespace vantor::corla::rux::detail::rr::detail {

// Milliseconds that stand for "never".
constexpr long kNoCallTimeout = 2147483647L;

// The age at which a pending request fails: the reply time of the quality-of-service list when it
// holds one, else a positive "rux.rr.callTimeoutSec" (saturating), else never.
inline long callTimeoutMs(const qos::QoSList& qos, const Corla::Properties& properties) {
  const long replyTime = util::getReplyTimeQoS(qos);
  const long seconds = util::getLongProperty(properties, "rux.rr.callTimeoutSec", 0);
  if (replyTime != kNoCallTimeout || seconds <= 0) return replyTime;
  return seconds >= kNoCallTimeout / 1000 ? kNoCallTimeout : seconds * 1000;
}

template <class Intf, class TReq, class TRep>
class ClientAsyncImpl : public EventsHandler,
                        public virtual vantor::corla::rr::ClientRrEntity,
                        public std::enable_shared_from_this<ClientAsyncImpl<Intf, TReq, TRep>> {
 public:
  using Listener = std::function<void(bool)>;
  using Listeners = ClearableNotificationQueue<Listener>;

  // Checks the URI and creates the DEALER; registers nothing yet (init does).
  ClientAsyncImpl(const std::string& uri, const qos::QoSList& qos, const Corla::Properties& properties,
                  const std::shared_ptr<RuxCorla>& corla)
      : uri_(uri),
        qos_(qos),
        properties_(properties),
        corla_(corla),
        logger_(util::getLogger("tevra.corla.rux.client")),
        heartbeatHeader_(vantor::corla::rux::rr::RuxHeader().SerializeAsString()),
        listeners_(Listeners::create()),
        version_(RuxCorla::RUX_VERSION) {
    checkRuxUri(uri_, true, false);
    if (!corla_) throw CorlaException("A rux client needs a rux transport");
    dealer_ = std::shared_ptr<zmq::socket_t>(corla_->createDealer());
    const std::string topicName = network::uri(uri_).path();
    const std::uint32_t topicHash = util::topicNameHash(topicName);
    topicFrame_ = createFrame0(topicHash);
    callTimeout_ = callTimeoutMs(qos_, properties_);
    LOG4CPLUS_TRACE(logger_, "ClientAsyncImpl topicName:" << topicName << " topicIdHash:" << topicHash << " topicIdFrame:"
                                                          << util::hexStr(topicFrame_)
                                                          << "Call timeout in milliseconds:" << callTimeout_);
  }

  ~ClientAsyncImpl() override {
    if (lifecycle_ == kClosed) return;
    inDestructor_ = true;
    try {
      close();
    } catch (const std::exception& e) {
      LOG4CPLUS_ERROR(logger_, "Closing ClientAsync failed: " << e.what());
    }
  }

  ClientAsyncImpl(const ClientAsyncImpl&) = delete;
  ClientAsyncImpl& operator=(const ClientAsyncImpl&) = delete;

  bool events(std::shared_ptr<zmq::socket_t>& socket, RuxCorlaEvent event) override {
    switch (event) {
      case POLLER_READABLE:
        LOG4CPLUS_TRACE(logger_, "POLLER_READABLE event received for ClientAsync ");
        readData();
        break;
      case REGISTERED:
        LOG4CPLUS_TRACE(logger_, "REGISTERED event received for ClientAsync ");
        setRegistration(socket, REGISTERED);
        break;
      case UNREGISTERED:
        LOG4CPLUS_TRACE(logger_, "UNREGISTERED event received for ClientAsync ");
        setRegistration(nullptr, UNREGISTERED);
        break;
      case CONNECTED: {
        LOG4CPLUS_TRACE(logger_, "CONNECTED event received for ClientAsync ");
        std::unique_ptr<boost::promise<void>> connect;
        {
          std::lock_guard<std::mutex> lock(pendingMutex_);
          connected_ = true;
          connect = std::move(connectPromise_);
        }
        // Outside the lock: a continuation without executor runs right here and may call us.
        if (connect) connect->set_value();
        notifyConnectionChange(true);
        break;
      }
      case DISCONNECTED:
        LOG4CPLUS_TRACE(logger_, "DISCONNECTED event received for ClientAsync ");
        {
          std::lock_guard<std::mutex> lock(pendingMutex_);
          cancelAllPendingRequests();
          connected_ = false;
        }
        notifyConnectionChange(false);
        break;
      case HEARTBEAT_REQUEST:
        LOG4CPLUS_TRACE(logger_, "HEARTBEAT_REQUEST event received for ClientAsync ");
        checkForPendingRequestsTimeout();
        if (lifecycle_ == kInitialised && connected_) sendHeartbeat();
        break;
      default:
        break;
    }
    return true;
  }

  std::shared_ptr<Corla> getCorla() const override { return corla_; }

  future<void> asyncConnect() override {
    checkState();
    std::unique_ptr<boost::promise<void>> ready;
    future<void> result;
    {
      std::lock_guard<std::mutex> lock(pendingMutex_);
      if (connectPromise_) {
        LOG4CPLUS_WARN(logger_, "Connect called with already set promise");
        throw CorlaException("Connect called with already set promise");
      }
      connectPromise_ = std::make_unique<boost::promise<void>>();
      result = connectPromise_->get_future();
      if (connected_) ready = std::move(connectPromise_);
    }
    if (ready) ready->set_value();
    return result;
  }

  std::function<void()> registerConnectionListener(Listener listener) override {
    return listeners_->add(std::move(listener));
  }

  // Unregisters, fails the pending requests with "Client disconnected", ends the time-out task and
  // drops the listeners. Safe from the poller thread (a connection listener); a second call does
  // nothing.
  void close() override {
    std::shared_ptr<zmq::socket_t> eventSocket;
    {
      std::lock_guard<std::mutex> lock(eventMutex_);
      eventSocket = eventSocket_;
    }
    if (eventSocket) {
      const std::string identity = getSocketIdentity(*dealer_);
      if (inDestructor_) {
        corla_->unregisterClient(identity, {}, eventSocket);
      } else {
        corla_->unregisterClient(identity, this->weak_from_this(), eventSocket);
        std::unique_lock<std::mutex> lock(eventMutex_);
        eventChanged_.wait_for(lock, registrationWait_, [this] { return registrationState_ == UNREGISTERED; });
      }
    }
    {
      std::lock_guard<std::mutex> lock(pendingMutex_);
      closing_ = true;  // a request racing with this close is refused instead of left pending
      cancelAllPendingRequests();
    }
    {
      std::lock_guard<std::mutex> lock(timerMutex_);
      lifecycle_ = kClosed;
    }
    timerChanged_.notify_all();
    if (timer_.valid()) timer_.wait();  // not under the timer mutex: the task needs it to leave its wait
    listeners_->clear();
  }

  // Registers with the transport, waits for its confirmation (CorlaException after 5000 ms) and
  // starts the time-out task when a call time-out is in force. Once, right after construction.
  void init() {
    LOG4CPLUS_TRACE(logger_, "Register ClientAsyncImpl with CORLA ");
    corla_->registerClient(getSocketIdentity(*dealer_), uri_, this->weak_from_this(), properties_);
    {
      std::unique_lock<std::mutex> lock(eventMutex_);
      if (!eventChanged_.wait_for(lock, registrationWait_, [this] { return registrationState_ == REGISTERED; })) {
        LOG4CPLUS_ERROR(logger_, "ClientAsyncImpl did not receive registered event");
        throw CorlaException("ClientAsyncImpl did not receive registered event");
      }
    }
    lifecycle_ = kInitialised;
    if (callTimeout_ != kNoCallTimeout) timer_ = std::async(std::launch::async, [this] { runTimer(); });
  }

  // Numbers the request, enters it into the pending table and sends it without blocking. The future
  // completes with the reply, or fails with TimeoutException "timeout" or CorlaException "Client
  // disconnected". IllegalStateException before init or after close; CorlaException "Failed to send
  // request, send queue full." when the socket refuses the message.
  future<TRep> sendRequest(TReq& request, std::shared_ptr<util::tracing::Span> span) {
    checkState();
    const std::int32_t number = requestCounter_.fetch_add(1);
    boost::promise<TRep> promise;
    future<TRep> reply = promise.get_future();
    {
      std::lock_guard<std::mutex> lock(pendingMutex_);
      if (closing_) failClosed();
      pending_.emplace(number, Pending{std::chrono::steady_clock::now(), std::move(promise)});
    }
    request.mutable_header()->Clear();

    vantor::corla::rux::rr::RuxHeader header;
    header.set_sequence_number(number);
    header.set_type_hash(RequestTypeHash<TReq>::value);
    if (span) {
      auto tracer = opentelemetry::trace::Provider::GetTracerProvider()->GetTracer(util::tracing::kTracerName, "", "");
      if (tracer) {
        std::string context = util::tracing::serializeSpan(span);
        if (!context.empty()) header.set_trace_context(std::move(context));
      }
    }
    const std::string headerBytes = header.SerializeAsString();
    zmq::message_t body(request.ByteSizeLong());
    request.SerializePartialToArray(body.data(), static_cast<int>(body.size()));

    if (!send(headerBytes, body)) {
      {
        std::lock_guard<std::mutex> lock(pendingMutex_);
        pending_.erase(number);
      }
      LOG4CPLUS_ERROR(logger_, "Failed to send request, send queue full.");
      throw CorlaException("Failed to send request, send queue full.");
    }
    return reply;
  }

  // The age (ms) at which a pending request fails; 2147483647 for never.
  long callTimeout() const { return callTimeout_; }
  bool timerRunning() const { return timer_.valid(); }

 private:
  using Clock = std::chrono::steady_clock;
  enum Lifecycle : int { kNotInitialised = 0, kInitialised = 1, kClosed = 2 };

  struct Pending {
    Clock::time_point registered;
    boost::promise<TRep> promise;
  };

  void checkState() const {
    const int state = lifecycle_;
    if (state == kClosed) failClosed();
    if (state == kNotInitialised) {
      LOG4CPLUS_ERROR(logger_, "ClientAsync is not INITIALIZED");
      throw IllegalStateException("ClientAsync is not INITIALIZED");
    }
  }

  [[noreturn]] void failClosed() const {
    LOG4CPLUS_ERROR(logger_, "ClientAsync closed");
    throw IllegalStateException("ClientAsync closed");
  }

  void setRegistration(std::shared_ptr<zmq::socket_t> socket, RuxCorlaEvent state) {
    {
      std::lock_guard<std::mutex> lock(eventMutex_);
      eventSocket_ = std::move(socket);
      registrationState_ = state;
    }
    eventChanged_.notify_all();
  }

  bool send(const std::string& headerBytes, zmq::message_t& body) {
    const auto more = zmq::send_flags::sndmore | zmq::send_flags::dontwait;
    std::lock_guard<std::mutex> lock(sendMutex_);
    try {
      if (!dealer_->send(zmq::buffer(topicFrame_), more)) return false;
    } catch (const zmq::error_t& e) {
      LOG4CPLUS_ERROR(logger_, "ClientAsync sending first fragment (topicIdFrame) failed: code:" << e.num() << " msg:" << e.what());
      return false;
    }
    // A DEALER admits or refuses a message as a whole at its first frame, so the rest goes with it.
    try {
      return dealer_->send(zmq::buffer(headerBytes), more) && dealer_->send(body, zmq::send_flags::dontwait);
    } catch (const zmq::error_t& e) {
      LOG4CPLUS_ERROR(logger_, "ClientAsync sending ruxHeaderFrame and ruxRequest failed: code:" << e.num() << " msg:" << e.what());
      return false;
    }
  }

  void sendHeartbeat() {
    std::lock_guard<std::mutex> lock(sendMutex_);
    try {
      if (dealer_->send(zmq::buffer(topicFrame_), zmq::send_flags::sndmore | zmq::send_flags::dontwait) &&
          dealer_->send(zmq::buffer(heartbeatHeader_), zmq::send_flags::dontwait)) {
        LOG4CPLUS_TRACE(logger_, "ClientAsync sent heartbeat back to CORLA");
      }
    } catch (const zmq::error_t& e) {
      LOG4CPLUS_ERROR(logger_, "AsyncClient heart beat: sending heartbeat (topicIdFrame, ruxHeaderFrameMsg) failed: code:"
                                   << e.num() << " msg:" << e.what());
    }
  }

  // One reply per call, from the event socket; on the poller thread.
  void readData() {
    const std::shared_ptr<zmq::socket_t> socket = eventSocket_;  // written on this thread only
    if (!socket) return;
    try {
      zmq::message_t frame0;
      if (!socket->recv(frame0, zmq::recv_flags::dontwait)) return;
      if (frame0.size() < 8) {
        LOG4CPLUS_WARN(logger_, "ClientAsync: expecting topic id frame to be at least 8 bytes ");
        discardFrames(*socket);
        return;
      }
      const std::string frame0Bytes = frame0.to_string();
      const unsigned version = getFrame0Version(frame0Bytes);
      LOG4CPLUS_TRACE(logger_, "Rux ClientAsync: Got topicId = " << getFrame0TopicId(frame0Bytes) << " version=" << version);
      if (version != version_) {
        LOG4CPLUS_ERROR(logger_, "Rux ClientAsync: VERSION MISMATCH!!!!!");
        discardFrames(*socket);
        std::lock_guard<std::mutex> lock(pendingMutex_);
        cancelAllPendingRequests();
        return;
      }
      zmq::message_t frame;
      if (!getSocketHasRcvMore(*socket) || !socket->recv(frame, zmq::recv_flags::dontwait)) {
        LOG4CPLUS_WARN(logger_, "Malformed message received, missing frames.");
        return;
      }
      vantor::corla::rux::rr::RuxHeader header;
      if (!header.ParsePartialFromArray(frame.data(), static_cast<int>(frame.size()))) {
        LOG4CPLUS_WARN(logger_, "Parsing ruxHeader failed for ASyncClient socket");
        discardFrames(*socket);
        return;
      }
      if (!getSocketHasRcvMore(*socket)) {
        LOG4CPLUS_WARN(logger_, "Malformed message received, missing frames.");
        return;
      }
      if (!header.has_sequence_number()) {
        LOG4CPLUS_WARN(logger_, "Malformed header received (missing sample seq).");
        discardFrames(*socket);
        return;
      }
      if (!socket->recv(frame, zmq::recv_flags::dontwait)) return;
      discardFrames(*socket);  // nothing follows a reply; never let extra frames start the next one
      TRep reply;
      if (!parseReply(frame, reply)) {
        LOG4CPLUS_WARN(logger_, "Reply not recognized for ASyncClient socket. Ignoring reply!");
        return;
      }
      std::lock_guard<std::mutex> lock(pendingMutex_);
      auto it = pending_.find(header.sequence_number());
      if (it == pending_.end()) return;  // timed out, cancelled, or never ours
      it->second.promise.set_value(std::move(reply));
      pending_.erase(it);
    } catch (const std::exception& e) {
      LOG4CPLUS_ERROR(logger_, "Failed to process reply. msg:" << e.what());
      try {
        discardFrames(*socket);
      } catch (const std::exception&) {
      }
    }
  }

  // A reply message, or a bare reply header standing for a reply without data.
  static bool parseReply(const zmq::message_t& frame, TRep& reply) {
    const int size = static_cast<int>(frame.size());
    if (reply.ParsePartialFromArray(frame.data(), size) && reply.IsInitialized()) return true;
    reply.Clear();
    return reply.mutable_header()->ParsePartialFromArray(frame.data(), size) && reply.header().IsInitialized();
  }

  void runTimer() {
    while (lifecycle_ == kInitialised) {
      checkForPendingRequestsTimeout();
      std::unique_lock<std::mutex> lock(timerMutex_);
      timerChanged_.wait_for(lock, timerPeriod_, [this] { return lifecycle_ == kClosed; });
    }
  }

  void checkForPendingRequestsTimeout() {
    const auto now = Clock::now();
    const auto timeout = std::chrono::milliseconds(callTimeout_);
    std::lock_guard<std::mutex> lock(pendingMutex_);
    for (auto it = pending_.begin(); it != pending_.end();) {
      if (it->second.registered + timeout < now) {
        try {
          it->second.promise.set_exception(boost::copy_exception(TimeoutException("timeout")));
        } catch (...) {  // the client's executor is closed already
        }
        it = pending_.erase(it);
      } else {
        ++it;
      }
    }
  }

  // Under the pending mutex.
  void cancelAllPendingRequests() {
    LOG4CPLUS_INFO(logger_, "Cancel " << pending_.size() << " pending requests. ");
    for (auto& entry : pending_) {
      try {
        entry.second.promise.set_exception(boost::copy_exception(CorlaException("Client disconnected")));
      } catch (...) {
      }
    }
    pending_.clear();
  }

  // On the poller thread, outside the pending mutex.
  void notifyConnectionChange(bool connected) {
    const std::shared_ptr<Listeners> listeners = listeners_;
    listeners->visit([connected](Listener& listener) {
      if (listener) listener(connected);
    });
  }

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
  std::string topicFrame_;
  int registrationState_ = NONE;  // under eventMutex_
  std::mutex eventMutex_;
  std::condition_variable eventChanged_;
  std::shared_ptr<zmq::socket_t> eventSocket_;  // under eventMutex_; written on the poller thread only
  std::atomic<int> lifecycle_{kNotInitialised};
  std::mutex pendingMutex_;
  std::map<std::int32_t, Pending> pending_;
  bool closing_ = false;  // under pendingMutex_
  std::atomic<bool> connected_{false};
  std::unique_ptr<boost::promise<void>> connectPromise_;
  std::atomic<bool> inDestructor_{false};
  const std::string heartbeatHeader_;
  const std::shared_ptr<Listeners> listeners_;
  const unsigned version_;
  long callTimeout_ = kNoCallTimeout;
  std::future<void> timer_;
  std::mutex timerMutex_;
  std::condition_variable timerChanged_;
};

}  // namespace vantor::corla::rux::detail::rr::detail
