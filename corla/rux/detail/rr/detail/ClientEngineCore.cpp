#include "corla/rux/detail/rr/detail/ClientEngineCore.hpp"

#include <utility>

#include <google/protobuf/message_lite.h>
#include <log4cplus/loggingmacros.h>
#include <opentelemetry/trace/provider.h>

#include "corla/CorlaException.hpp"
#include "network/uri.hpp"
#include "rux.pb.h"
#include "vantor/corla/rux/RuxHelpers.hpp"
#include "vantor/corla/util/logging.hpp"
#include "vantor/corla/util/util.hpp"

namespace vantor::corla::rux::detail::rr::detail {

long callTimeoutMs(const qos::QoSList& qos, const Corla::Properties& properties) {
  const long replyTime = util::getReplyTimeQoS(qos);
  const long seconds = util::getLongProperty(properties, "rux.rr.callTimeoutSec", 0);
  if (replyTime != kNoCallTimeout || seconds <= 0) return replyTime;
  return seconds >= kNoCallTimeout / 1000 ? kNoCallTimeout : seconds * 1000;
}

ClientEngineCore::ClientEngineCore(const std::string& uri, const qos::QoSList& qos, const Corla::Properties& properties,
                                   const std::shared_ptr<RuxCorla>& corla, std::uint32_t typeHash, ReplyCheck isReply)
    : uri_(uri),
      qos_(qos),
      properties_(properties),
      corla_(corla),
      logger_(util::getLogger("tevra.corla.rux.client")),
      heartbeatHeader_(vantor::corla::rux::rr::RuxHeader().SerializeAsString()),
      listeners_(Listeners::create()),
      version_(RuxCorla::RUX_VERSION),
      typeHash_(typeHash),
      isReply_(isReply) {
  checkRuxUri(uri_, true, false);
  if (!corla_) throw CorlaException("A rux client needs a rux transport");
  dealer_ = std::shared_ptr<zmq::socket_t>(corla_->createDealer());
  const std::string topicName = network::uri(uri_).path();
  const std::uint32_t topicHash = util::topicNameHash(topicName);
  topicFrame_ = createFrame0(topicHash);
  callTimeout_ = callTimeoutMs(qos_, properties_);
  LOG4CPLUS_TRACE(logger_, "ClientAsyncImpl topicName:" << topicName << " topicIdHash:" << topicHash
                                                        << " topicIdFrame:" << util::hexStr(topicFrame_)
                                                        << "Call timeout in milliseconds:" << callTimeout_);
}

ClientEngineCore::~ClientEngineCore() = default;

void ClientEngineCore::events(std::shared_ptr<zmq::socket_t>& socket, RuxCorlaEvent event) {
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
        std::lock_guard<util::AdaptiveMutex> lock(pendingMutex_);
        connected_ = true;
        connect = std::move(connectPromise_);
      }
      // Outside the lock: a continuation without executor runs right here and may call us.
      if (connect) connect->set_value();
      sendHeld();
      notifyConnectionChange(true);
      break;
    }
    case DISCONNECTED:
      LOG4CPLUS_TRACE(logger_, "DISCONNECTED event received for ClientAsync ");
      {
        std::lock_guard<util::AdaptiveMutex> lock(pendingMutex_);
        // A request sent over the lost connection gets no reply now, but may still reach the server
        // (from a cut link's send queue, a stopped server's socket): a call with a deadline fails at
        // its time-out, when the server refuses it, not before. One held for a connection was never
        // sent: it goes on waiting for the next. A call without deadline fails now.
        if (callTimeout_ == kNoCallTimeout) cancelAllPendingRequests();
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
}

future<void> ClientEngineCore::asyncConnect() {
  checkState();
  std::unique_ptr<boost::promise<void>> ready;
  future<void> result;
  {
    std::lock_guard<util::AdaptiveMutex> lock(pendingMutex_);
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

void ClientEngineCore::init(const std::weak_ptr<EventsHandler>& handler) {
  LOG4CPLUS_TRACE(logger_, "Register ClientAsyncImpl with CORLA ");
  corla_->registerClient(getSocketIdentity(*dealer_), uri_, handler, properties_);
  {
    std::unique_lock<std::mutex> lock(eventMutex_);
    if (!eventChanged_.wait_for(lock, registrationWait_, [this] { return registrationState_ == REGISTERED; })) {
      LOG4CPLUS_ERROR(logger_, "ClientAsyncImpl did not receive registered event");
      throw CorlaException("ClientAsyncImpl did not receive registered event");
    }
  }
  link_ = corla_->clientLink(getSocketIdentity(*dealer_));
  lifecycle_ = kInitialised;
  if (callTimeout_ != kNoCallTimeout) timer_ = std::async(std::launch::async, [this] { runTimer(); });
}

void ClientEngineCore::close(const std::weak_ptr<EventsHandler>& handler, bool inDestructor) {
  std::shared_ptr<zmq::socket_t> eventSocket;
  {
    std::lock_guard<std::mutex> lock(eventMutex_);
    eventSocket = eventSocket_;
  }
  if (eventSocket) {
    const std::string identity = getSocketIdentity(*dealer_);
    if (inDestructor) {
      corla_->unregisterClient(identity, {}, eventSocket);
    } else {
      corla_->unregisterClient(identity, handler, eventSocket);
      std::unique_lock<std::mutex> lock(eventMutex_);
      eventChanged_.wait_for(lock, registrationWait_, [this] { return registrationState_ == UNREGISTERED; });
    }
  }
  {
    std::lock_guard<util::AdaptiveMutex> lock(pendingMutex_);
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

void ClientEngineCore::sendRequest(const google::protobuf::MessageLite& request, std::unique_ptr<PendingReply> reply,
                                   const std::shared_ptr<util::tracing::Span>& span, bool synchronous) {
  checkState();
  const std::int32_t number = requestCounter_.fetch_add(1);
  bool repliesAwaited = false;
  {
    std::lock_guard<util::AdaptiveMutex> lock(pendingMutex_);
    if (closing_) failClosed();
    repliesAwaited = !pending_.empty();
    pending_.emplace(number, Pending{Clock::now(), std::move(reply), nullptr});
  }

  vantor::corla::rux::rr::RuxHeader header;
  header.set_sequence_number(number);
  header.set_type_hash(typeHash_);
  // A span that records nothing (no tracer provider is set) has no context to carry.
  if (span && span->GetContext().IsValid()) {
    auto tracer = opentelemetry::trace::Provider::GetTracerProvider()->GetTracer(util::tracing::kTracerName, "", "");
    if (tracer) {
      std::string context = util::tracing::serializeSpan(span);
      if (!context.empty()) header.set_trace_context(std::move(context));
    }
  }
  const std::string headerBytes = header.SerializeAsString();
  zmq::message_t body(request.ByteSizeLong());
  request.SerializePartialToArray(body.data(), static_cast<int>(body.size()));
  // The client's span ends as its request is handed over: before any server can start a span of
  // its own for it, however fast the request travels.
  if (span) span->End();

  if (link_) {
    ClientLink::SendOutcome outcome = ClientLink::SendOutcome::queueFull;
    try {
      outcome = link_->send(zmq::buffer(topicFrame_), zmq::buffer(headerBytes), body, repliesAwaited, synchronous);
    } catch (const zmq::error_t& e) {
      LOG4CPLUS_ERROR(logger_, "ClientAsync sending request failed: code:" << e.num() << " msg:" << e.what());
    }
    if (outcome == ClientLink::SendOutcome::sent) return;
    if (outcome == ClientLink::SendOutcome::notConnected) {
      // Held only where the call's deadline lets the server refuse it once it has failed; a call
      // without one could be executed at any time later.
      if (callTimeout_ == kNoCallTimeout) {
        failDropped(number);
      } else {
        hold(number, headerBytes, std::move(body));
      }
      return;
    }
  }
  if (link_ || !send(headerBytes, body)) {
    {
      std::lock_guard<util::AdaptiveMutex> lock(pendingMutex_);
      pending_.erase(number);
    }
    LOG4CPLUS_ERROR(logger_, "Failed to send request, send queue full.");
    throw CorlaException("Failed to send request, send queue full.");
  }
}

std::optional<double> ClientEngineCore::deadlineOfCallSentNow() const {
  if (callTimeout_ == kNoCallTimeout) return std::nullopt;
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  return std::chrono::duration<double>(now).count() + static_cast<double>(callTimeout_) / 1000.0;
}

void ClientEngineCore::hold(std::int32_t sequenceNumber, const std::string& headerBytes, zmq::message_t body) {
  bool connectedNow = false;
  {
    std::lock_guard<util::AdaptiveMutex> lock(pendingMutex_);
    const auto entry = pending_.find(sequenceNumber);
    if (entry == pending_.end()) return;  // timed out or cancelled already
    entry->second.held = std::make_unique<HeldRequest>(HeldRequest{headerBytes, std::move(body)});
    connectedNow = connected_;
  }
  // The connection came up after the send was refused: its CONNECTED may have found nothing held.
  if (connectedNow) sendHeld();
}

void ClientEngineCore::sendHeld() {
  // Requests are held only once the client is initialised, and link_ is set before that: a
  // CONNECTED while init still waits finds nothing held and leaves link_ alone.
  if (lifecycle_ != kInitialised || !link_) return;
  // Under the table's lock, so that no call fails (time-out, close) while its request goes out.
  std::lock_guard<util::AdaptiveMutex> lock(pendingMutex_);
  if (!connected_ || closing_) return;
  const auto now = Clock::now();
  const auto timeout = std::chrono::milliseconds(callTimeout_);
  for (auto entry = pending_.begin(); entry != pending_.end();) {
    Pending& pending = entry->second;
    // One that has timed out is left to the time-out check, which fails it unsent.
    if (!pending.held || pending.registered + timeout < now) {
      ++entry;
      continue;
    }
    ClientLink::SendOutcome outcome = ClientLink::SendOutcome::queueFull;
    try {
      outcome =
          link_->send(zmq::buffer(topicFrame_), zmq::buffer(pending.held->header), pending.held->body, true, false);
    } catch (const zmq::error_t& e) {
      LOG4CPLUS_ERROR(logger_, "ClientAsync sending request failed: code:" << e.num() << " msg:" << e.what());
    }
    if (outcome == ClientLink::SendOutcome::notConnected) return;  // lost again: all wait for the next one
    if (outcome == ClientLink::SendOutcome::sent) {
      pending.held.reset();
      ++entry;
      continue;
    }
    LOG4CPLUS_ERROR(logger_, "Failed to send request, send queue full.");
    try {
      pending.reply->fail(boost::copy_exception(CorlaException("Failed to send request, send queue full.")));
    } catch (...) {  // the client's executor is closed already
    }
    entry = pending_.erase(entry);
  }
}

void ClientEngineCore::checkState() const {
  const int state = lifecycle_;
  if (state == kClosed) failClosed();
  if (state == kNotInitialised) {
    LOG4CPLUS_ERROR(logger_, "ClientAsync is not INITIALIZED");
    throw IllegalStateException("ClientAsync is not INITIALIZED");
  }
}

void ClientEngineCore::failClosed() const {
  LOG4CPLUS_ERROR(logger_, "ClientAsync closed");
  throw IllegalStateException("ClientAsync closed");
}

void ClientEngineCore::setRegistration(std::shared_ptr<zmq::socket_t> socket, RuxCorlaEvent state) {
  {
    std::lock_guard<std::mutex> lock(eventMutex_);
    eventSocket_ = std::move(socket);
    registrationState_ = state;
  }
  eventChanged_.notify_all();
}

bool ClientEngineCore::send(const std::string& headerBytes, zmq::message_t& body) {
  const auto more = zmq::send_flags::sndmore | zmq::send_flags::dontwait;
  std::lock_guard<std::mutex> lock(sendMutex_);
  try {
    if (!sendFrame(*dealer_, zmq::buffer(topicFrame_), more)) return false;
  } catch (const zmq::error_t& e) {
    LOG4CPLUS_ERROR(
        logger_, "ClientAsync sending first fragment (topicIdFrame) failed: code:" << e.num() << " msg:" << e.what());
    return false;
  }
  // A DEALER admits or refuses a message as a whole at its first frame, so the rest goes with it.
  try {
    return sendFrame(*dealer_, zmq::buffer(headerBytes), more) && sendFrame(*dealer_, body, zmq::send_flags::dontwait);
  } catch (const zmq::error_t& e) {
    LOG4CPLUS_ERROR(
        logger_, "ClientAsync sending ruxHeaderFrame and ruxRequest failed: code:" << e.num() << " msg:" << e.what());
    return false;
  }
}

void ClientEngineCore::sendHeartbeat() {
  std::lock_guard<std::mutex> lock(sendMutex_);
  try {
    if (sendFrame(*dealer_, zmq::buffer(topicFrame_), zmq::send_flags::sndmore | zmq::send_flags::dontwait) &&
        sendFrame(*dealer_, zmq::buffer(heartbeatHeader_), zmq::send_flags::dontwait)) {
      LOG4CPLUS_TRACE(logger_, "ClientAsync sent heartbeat back to CORLA");
    }
  } catch (const zmq::error_t& e) {
    LOG4CPLUS_ERROR(logger_, "AsyncClient heart beat: sending heartbeat (topicIdFrame, ruxHeaderFrameMsg) failed: code:"
                                 << e.num() << " msg:" << e.what());
  }
}

// The replies waiting on the event socket, up to a batch; on the poller thread.
void ClientEngineCore::readData() {
  const std::shared_ptr<zmq::socket_t> socket = eventSocket_;  // written on this thread only
  if (socket) (void)readReplies(socket.get(), ClientLink::Reader::poller, replyFrames_, answered_);
}

// Asking the socket whether another reply waits costs about as much as reading one, so the replies
// are read until a read finds none (after which a wait on the socket's descriptor signals again) or
// the batch ends.
//
// Once the client is initialised, senders share the socket; link_ is set by then. Each read holds
// the link's lock for one message, and the replies are matched and parsed without it, then
// completed after the batch, so that a caller woken by its reply can send at once.
bool ClientEngineCore::readReplies(zmq::socket_t* socket, ClientLink::Reader reader,
                                   std::vector<zmq::message_t>& frames,
                                   std::vector<std::unique_ptr<PendingReply>>& answered) {
  bool foundNone = false;
  for (int n = 0; n < kReplyBatch; ++n) {
    if (!receiveReply(socket, reader, frames)) {
      foundNone = true;
      break;
    }
    try {
      takeReply(frames, answered);
    } catch (const std::exception& e) {
      CORLA_LOG_LIMITED(malformedReplyLog_, LOG4CPLUS_ERROR, logger_, "Failed to process reply. msg:" << e.what());
    }
  }
  for (std::unique_ptr<PendingReply>& reply : answered) {
    try {
      reply->fulfil();
    } catch (const std::exception& e) {
      CORLA_LOG_LIMITED(malformedReplyLog_, LOG4CPLUS_ERROR, logger_, "Failed to process reply. msg:" << e.what());
    }
  }
  answered.clear();  // keeps its room for the next batch
  return foundNone;
}

bool ClientEngineCore::receiveReply(zmq::socket_t* socket, ClientLink::Reader reader,
                                    std::vector<zmq::message_t>& frames) {
  try {
    if (!socket) return false;
    // link_ is set before the client is initialised; before, no sender shares the socket.
    if (lifecycle_ != kNotInitialised && link_) return link_->receive(*socket, frames, reader);
    return receiveMessage(*socket, frames);
  } catch (const std::exception& e) {
    CORLA_LOG_LIMITED(malformedReplyLog_, LOG4CPLUS_ERROR, logger_, "Failed to process reply. msg:" << e.what());
    return false;  // the transport asks again
  }
}

void ClientEngineCore::awaitReply(SynchronousCallWaiter& waiter, std::chrono::steady_clock::time_point deadline) {
  // Reused by the thread's calls, so that reading allocates nothing of its own. A call made while the
  // thread completes replies as a leader (in a continuation) leaves the reading to others.
  thread_local bool leading = false;
  thread_local std::vector<zmq::message_t> frames;
  thread_local std::vector<std::unique_ptr<PendingReply>> answered;
  if (leading || waiter.done() || lifecycle_ != kInitialised || !link_) return;
  std::shared_ptr<zmq::socket_t> socket;
  {
    std::lock_guard<std::mutex> lock(eventMutex_);
    socket = eventSocket_;
  }
  const int wakeFd = waiter.wakeFd();
  if (!socket || wakeFd < 0 || !link_->lead(wakeFd)) return;
  leading = true;
  bool endedEmpty = false;
  try {
    for (;;) {
      endedEmpty = readReplies(socket.get(), ClientLink::Reader::leader, frames, answered);
      if (waiter.done()) break;
      if (!endedEmpty) continue;  // more wait that the descriptor will not signal
      if (Clock::now() >= deadline || !waiter.beginPoll()) break;
      const bool attached = link_->waitReadable(deadline);
      waiter.endPoll();
      if (!attached) break;
    }
  } catch (const std::exception& e) {
    CORLA_LOG_LIMITED(malformedReplyLog_, LOG4CPLUS_ERROR, logger_, "Failed to read replies. msg:" << e.what());
  }
  link_->endLead(endedEmpty, repliesAwaited());
  leading = false;
}

bool ClientEngineCore::repliesAwaited() {
  std::lock_guard<util::AdaptiveMutex> lock(pendingMutex_);
  return !pending_.empty();
}

void ClientEngineCore::takeReply(const std::vector<zmq::message_t>& frames,
                                 std::vector<std::unique_ptr<PendingReply>>& answered) {
  if (frames[0].size() < 8) {
    CORLA_LOG_LIMITED(malformedReplyLog_, LOG4CPLUS_WARN, logger_,
                      "ClientAsync: expecting topic id frame to be at least 8 bytes ");
    return;
  }
  const std::string frame0Bytes = frames[0].to_string();
  const unsigned version = getFrame0Version(frame0Bytes);
  LOG4CPLUS_TRACE(logger_,
                  "Rux ClientAsync: Got topicId = " << getFrame0TopicId(frame0Bytes) << " version=" << version);
  if (version != version_) {
    CORLA_LOG_LIMITED(malformedReplyLog_, LOG4CPLUS_ERROR, logger_, "Rux ClientAsync: VERSION MISMATCH!!!!!");
    std::lock_guard<util::AdaptiveMutex> lock(pendingMutex_);
    cancelAllPendingRequests();
    return;
  }
  if (frames.size() < 2) {
    CORLA_LOG_LIMITED(malformedReplyLog_, LOG4CPLUS_WARN, logger_, "Malformed message received, missing frames.");
    return;
  }
  vantor::corla::rux::rr::RuxHeader header;
  if (!header.ParsePartialFromArray(frames[1].data(), static_cast<int>(frames[1].size()))) {
    CORLA_LOG_LIMITED(malformedReplyLog_, LOG4CPLUS_WARN, logger_, "Parsing ruxHeader failed for ASyncClient socket");
    return;
  }
  if (frames.size() < 3) {
    CORLA_LOG_LIMITED(malformedReplyLog_, LOG4CPLUS_WARN, logger_, "Malformed message received, missing frames.");
    return;
  }
  if (!header.has_sequence_number()) {
    CORLA_LOG_LIMITED(malformedReplyLog_, LOG4CPLUS_WARN, logger_, "Malformed header received (missing sample seq).");
    return;
  }
  const zmq::message_t& frame = frames[2];  // frames after it are ignored
  // Completed outside the table's lock: a sender is not held up while the reply is parsed and
  // whoever waits for it is woken.
  std::unique_lock<util::AdaptiveMutex> lock(pendingMutex_);
  auto node = pending_.extract(header.sequence_number());
  lock.unlock();
  if (!node) {  // timed out, cancelled, or never ours
    if (!isReply_(frame)) {
      CORLA_LOG_LIMITED(malformedReplyLog_, LOG4CPLUS_WARN, logger_,
                        "Reply not recognized for ASyncClient socket. Ignoring reply!");
    }
    return;
  }
  if (!node.mapped().reply->parse(frame)) {
    CORLA_LOG_LIMITED(malformedReplyLog_, LOG4CPLUS_WARN, logger_,
                      "Reply not recognized for ASyncClient socket. Ignoring reply!");
    restorePending(node.key(), std::move(node.mapped()));  // the real reply may still come
    return;
  }
  answered.push_back(std::move(node.mapped().reply));
}

void ClientEngineCore::restorePending(std::int32_t sequenceNumber, Pending pending) {
  {
    std::lock_guard<util::AdaptiveMutex> lock(pendingMutex_);
    if (!closing_) {
      pending_.emplace(sequenceNumber, std::move(pending));
      return;
    }
  }
  try {  // cancelled while it was out of the table
    pending.reply->fail(boost::copy_exception(CorlaException("Client disconnected")));
  } catch (...) {
  }
}

void ClientEngineCore::runTimer() {
  while (lifecycle_ == kInitialised) {
    checkForPendingRequestsTimeout();
    std::unique_lock<std::mutex> lock(timerMutex_);
    timerChanged_.wait_for(lock, timerPeriod_, [this] { return lifecycle_ == kClosed; });
  }
}

void ClientEngineCore::checkForPendingRequestsTimeout() {
  const auto now = Clock::now();
  const auto timeout = std::chrono::milliseconds(callTimeout_);
  std::lock_guard<util::AdaptiveMutex> lock(pendingMutex_);
  for (auto it = pending_.begin(); it != pending_.end();) {
    if (it->second.registered + timeout < now) {
      try {
        it->second.reply->fail(boost::copy_exception(TimeoutException("timeout")));
      } catch (...) {  // the client's executor is closed already
      }
      it = pending_.erase(it);
    } else {
      ++it;
    }
  }
}

void ClientEngineCore::failDropped(std::int32_t sequenceNumber) {
  std::lock_guard<util::AdaptiveMutex> lock(pendingMutex_);
  const auto entry = pending_.find(sequenceNumber);
  if (entry == pending_.end()) return;  // answered, timed out or cancelled already
  try {
    entry->second.reply->fail(boost::copy_exception(CorlaException("Client disconnected")));
  } catch (...) {  // the client's executor is closed already
  }
  pending_.erase(entry);
}

void ClientEngineCore::cancelAllPendingRequests() {
  LOG4CPLUS_INFO(logger_, "Cancel " << pending_.size() << " pending requests. ");
  for (auto& entry : pending_) {
    try {
      entry.second.reply->fail(boost::copy_exception(CorlaException("Client disconnected")));
    } catch (...) {
    }
  }
  pending_.clear();
}

// On the poller thread, outside the pending mutex.
void ClientEngineCore::notifyConnectionChange(bool connected) {
  const std::shared_ptr<Listeners> listeners = listeners_;
  listeners->visit([connected](Listener& listener) {
    if (listener) listener(connected);
  });
}

}  // namespace vantor::corla::rux::detail::rr::detail
