#include "platform/opcua/ClientCore.hpp"

#include <algorithm>
#include <cstring>
#include <future>
#include <optional>
#include <random>
#include <stdexcept>

#include <boost/asio/connect.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>

#include "network/uri.hpp"

namespace vantor::corla::opcua::detail {

namespace asio = boost::asio;
using boost::system::error_code;

namespace {

constexpr std::uint32_t kReceiveBufferSize = 65536;
constexpr std::uint32_t kMaxMessageSize = 16 * 1024 * 1024;
constexpr int kPublishesInFlight = 2;
constexpr std::uint32_t kMonitoredItemQueueSize = 16;
constexpr std::size_t kMaxItemsPerRequest = 1000;
constexpr std::size_t kMaxMessagesPerWrite = 64;
constexpr UA_UInt32 kServerStatusStateNode = 2259;
constexpr auto kCloseSessionWait = std::chrono::milliseconds(1000);
constexpr auto kShutdownWait = std::chrono::milliseconds(1500);

std::string hostOf(const network::uri& uri) {
  std::string host = uri.host();
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  return host;
}

std::string randomBytes(std::size_t n) {
  static thread_local std::mt19937 generator{std::random_device{}()};
  std::string bytes(n, '\0');
  for (char& b : bytes) b = static_cast<char>(generator() & 0xFF);
  return bytes;
}

bool isSessionFailure(UA_StatusCode status) {
  return status == UA_STATUSCODE_BADSESSIONIDINVALID || status == UA_STATUSCODE_BADSESSIONCLOSED ||
         status == UA_STATUSCODE_BADSESSIONNOTACTIVATED;
}

}  // namespace

UA_StatusCode Outcome::status(std::uint16_t expectedType) const {
  if (!answer) return failure;
  if (answer->typeId == wire::kServiceFault) {
    return UA_StatusCode_isBad(answer->header.serviceResult) ? answer->header.serviceResult
                                                             : UA_STATUSCODE_BADUNKNOWNRESPONSE;
  }
  if (answer->typeId != expectedType) return UA_STATUSCODE_BADUNKNOWNRESPONSE;
  return answer->header.serviceResult;
}

ClientCore::ClientCore(std::string endpoint, OpcUaClientOptions options)
    : endpoint_(std::move(endpoint)),
      options_(options),
      logger_(util::getLogger("tevra.corla.opcua.internal")),
      work_(asio::make_work_guard(io_)),
      resolver_(io_),
      socket_(io_),
      connectTimer_(io_),
      reconnectTimer_(io_),
      renewTimer_(io_),
      keepAliveTimer_(io_),
      dataCallbacks_(std::make_shared<NotificationQueue<OpcUaClient::DataChangeCallback>>()),
      connectionCallbacks_(std::make_shared<NotificationQueue<OpcUaClient::ConnectionCallback>>()),
      reconnectDelay_(options.reconnectMinDelay),
      readBuffer_(2 * kReceiveBufferSize),
      assembler_(kMaxMessageSize, 0),
      keepAliveInterval_(options.keepAliveInterval) {
  network::uri uri;
  try {
    uri = network::uri(endpoint_);
  } catch (const network::uri_syntax_error& e) {
    throw std::invalid_argument(std::string("malformed OPC UA endpoint: ") + e.what());
  }
  if (uri.scheme() != "opc.tcp" || uri.host().empty()) {
    throw std::invalid_argument("not an opc.tcp endpoint with a host: '" + endpoint_ + "'");
  }
  host_ = hostOf(uri);
  port_ = uri.port().empty() ? "4840" : uri.port();
}

ClientCore::~ClientCore() = default;

void ClientCore::start() {
  std::weak_ptr<ClientCore> weak = shared_from_this();
  dataCallbacks_->setRemovalHook([weak] {
    auto core = weak.lock();
    if (!core || core->isShutDown()) return;
    ClientCore* raw = core.get();
    asio::post(core->io_, [raw] { raw->syncMonitoredItems(); });
  });
  networkThread_ = std::thread([self = shared_from_this()] { self->runNetworkThread(); });
  networkThreadId_ = networkThread_.get_id();
  asio::post(io_, [this] { connect(); });
}

void ClientCore::runNetworkThread() {
  for (;;) {
    try {
      io_.run();
      return;
    } catch (const std::exception& e) {
      LOG4CPLUS_ERROR(logger_, "OPC UA client " << endpoint_ << ": " << e.what());
    } catch (...) {
      LOG4CPLUS_ERROR(logger_, "OPC UA client " << endpoint_ << ": unknown failure");
    }
  }
}

void ClientCore::shutdown() {
  if (shutDown_.exchange(true)) return;
  if (std::this_thread::get_id() == networkThreadId_) {
    // Called from a completion on the network thread: close without waiting for the server.
    finishClose();
    io_.stop();
    networkThread_.detach();
  } else {
    std::promise<void> closed;
    std::future<void> done = closed.get_future();
    asio::post(io_, [this, &closed] {
      onClosed_ = [&closed] { closed.set_value(); };
      beginClose();
    });
    done.wait_for(kShutdownWait);
    io_.stop();
    if (networkThread_.joinable()) networkThread_.join();
    onClosed_ = nullptr;
    finishClose();  // the network thread is gone: fail what the server did not answer in time
  }
  dispatcher_.stop();
}

ClientCore::Clock::time_point ClientCore::effectiveDeadline(Clock::time_point requested) const {
  const auto now = Clock::now();
  return requested <= now ? now + options_.detachedRequestTimeout : requested;
}

std::uint32_t ClientCore::timeoutHint(Clock::time_point deadline) const {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  if (left <= 0) return 1;
  return static_cast<std::uint32_t>(std::min<long long>(left, 0x7FFFFFFF));
}

const UA_NodeId* ClientCore::authenticationToken() const {
  return haveSession_ ? authenticationToken_.get() : nullptr;
}

// ---- connection -----------------------------------------------------------------------------

void ClientCore::connect() {
  if (phase_ == Phase::Closing || phase_ == Phase::Closed) return;
  phase_ = Phase::Connecting;
  const std::uint64_t generation = ++generation_;
  connectTimer_.expires_after(options_.connectTimeout);
  connectTimer_.async_wait([this, generation](const error_code& ec) {
    if (ec || stale(generation) || phase_ == Phase::Active) return;
    connectionLost(UA_STATUSCODE_BADTIMEOUT,
                   "no session within " + std::to_string(options_.connectTimeout.count()) + " ms");
  });
  resolver_.async_resolve(host_, port_, [this, generation](const error_code& ec,
                                                           const asio::ip::tcp::resolver::results_type& results) {
    if (stale(generation)) return;
    if (ec) return connectionLost(UA_STATUSCODE_BADCONNECTIONREJECTED, "cannot resolve " + host_ + ": " + ec.message());
    asio::async_connect(socket_, results, [this, generation](const error_code& ec, const asio::ip::tcp::endpoint&) {
      if (stale(generation)) return;
      if (ec) return connectionLost(UA_STATUSCODE_BADCONNECTIONREJECTED, "cannot connect: " + ec.message());
      onConnected();
    });
  });
}

void ClientCore::onConnected() {
  error_code ignored;
  socket_.set_option(asio::ip::tcp::no_delay(true), ignored);
  phase_ = Phase::Hello;
  sendHello();
  readMore();
}

void ClientCore::sendHello() {
  wire::TransportLimits limits;
  limits.receiveBufferSize = kReceiveBufferSize;
  limits.sendBufferSize = kReceiveBufferSize;
  limits.maxMessageSize = kMaxMessageSize;
  limits.maxChunkCount = 0;
  write(Outgoing{wire::encodeHello(limits, endpoint_), {}});
}

void ClientCore::readMore() {
  if (readStart_ > 0) {
    std::memmove(readBuffer_.data(), readBuffer_.data() + readStart_, readEnd_ - readStart_);
    readEnd_ -= readStart_;
    readStart_ = 0;
  }
  const std::uint64_t generation = generation_;
  socket_.async_read_some(asio::buffer(readBuffer_.data() + readEnd_, readBuffer_.size() - readEnd_),
                          [this, generation](const error_code& ec, std::size_t bytes) {
                            if (stale(generation)) return;
                            if (ec) {
                              return connectionLost(UA_STATUSCODE_BADCONNECTIONCLOSED,
                                                    ec == asio::error::eof ? "the server closed the connection"
                                                                           : "cannot receive: " + ec.message());
                            }
                            onRead(bytes);
                          });
}

void ClientCore::onRead(std::size_t bytes) {
  readEnd_ += bytes;
  const std::uint64_t generation = generation_;
  try {
    for (;;) {
      const std::size_t available = readEnd_ - readStart_;
      const std::uint8_t* data = readBuffer_.data() + readStart_;
      const std::size_t size = wire::chunkSize(data, available, kReceiveBufferSize);
      if (size == 0 || size > available) break;
      const wire::Chunk chunk = wire::parseChunk(data, size);
      readStart_ += size;
      handleChunk(chunk);
      if (stale(generation)) return;
    }
  } catch (const wire::DecodeError& e) {
    return connectionLost(e.status(), std::string("malformed message from the server: ") + e.what());
  }
  readMore();
}

void ClientCore::handleChunk(const wire::Chunk& chunk) {
  switch (chunk.type) {
    case wire::MessageType::Acknowledge:
      if (phase_ != Phase::Hello) throw wire::DecodeError(UA_STATUSCODE_BADTCPMESSAGETYPEINVALID, "unexpected Acknowledge");
      serverLimits_ = wire::decodeAcknowledge(chunk.body);
      phase_ = Phase::OpeningChannel;
      openChannel(false);
      return;
    case wire::MessageType::Error: {
      const wire::ErrorMessage error = wire::decodeError(chunk.body);
      const UA_StatusCode status = UA_StatusCode_isBad(error.status) ? error.status : UA_STATUSCODE_BADUNEXPECTEDERROR;
      return connectionLost(status, std::string("the server reported ") + UA_StatusCode_name(error.status) + ": " +
                                        error.reason);
    }
    case wire::MessageType::Hello:
    case wire::MessageType::CloseChannel:
      throw wire::DecodeError(UA_STATUSCODE_BADTCPMESSAGETYPEINVALID, "unexpected message type from the server");
    default: break;
  }
  if (phase_ == Phase::Hello) throw wire::DecodeError(UA_STATUSCODE_BADTCPMESSAGETYPEINVALID, "message before Acknowledge");
  wire::ChannelMessage message;
  if (assembler_.add(chunk, message)) handleMessage(message);
}

void ClientCore::handleMessage(const wire::ChannelMessage& message) {
  if (channelId_ != 0 && message.channelId != channelId_) {
    throw wire::DecodeError(UA_STATUSCODE_BADTCPSECURECHANNELUNKNOWN, "message of another secure channel");
  }
  lastAnswer_ = Clock::now();
  if (pending_.find(message.requestId) == pending_.end()) return;  // its request has expired
  Outcome outcome;
  if (message.abortStatus != UA_STATUSCODE_GOOD) {
    outcome.failure = message.abortStatus;
    return finish(message.requestId, outcome);
  }
  wire::Decoder decoder(message.body);
  wire::ResponsePrefix answer;
  try {
    answer = wire::decodeResponsePrefix(decoder);
  } catch (const wire::DecodeError& e) {
    outcome.failure = e.status();
    return finish(message.requestId, outcome);
  }
  outcome.answer = &answer;
  outcome.body = &decoder;
  finish(message.requestId, outcome);
}

void ClientCore::connectionLost(UA_StatusCode status, const std::string& reason) {
  if (phase_ == Phase::Closed) return;
  if (phase_ == Phase::Closing) return finishClose();
  if (!reportedLoss_) {
    LOG4CPLUS_WARN(logger_, "OPC UA connection to " << endpoint_ << (wasActive_ ? " lost: " : " failed: ") << reason);
  } else {
    LOG4CPLUS_DEBUG(logger_, "OPC UA connection to " << endpoint_ << " failed again: " << reason);
  }
  reportedLoss_ = true;
  const bool wasActive = phase_ == Phase::Active;
  ++generation_;
  error_code ignored;
  socket_.close(ignored);
  resolver_.cancel();
  connectTimer_.cancel();
  renewTimer_.cancel();
  keepAliveTimer_.cancel();
  readStart_ = readEnd_ = 0;
  assembler_.reset();
  writeQueue_.clear();
  writing_ = false;
  channelId_ = 0;
  tokenId_ = 0;
  haveSession_ = false;
  authenticationToken_ = UaCpp<UA_NodeId>();
  keepAliveOutstanding_ = false;
  phase_ = Phase::Idle;
  connected_ = false;
  failRequests(status, false);
  subscriptionLost();
  if (wasActive) notifyConnection(false);
  scheduleReconnect();
}

void ClientCore::scheduleReconnect() {
  reconnectTimer_.expires_after(reconnectDelay_);
  reconnectDelay_ = std::min(reconnectDelay_ * 2, options_.reconnectMaxDelay);
  reconnectTimer_.async_wait([this](const error_code& ec) {
    if (!ec && phase_ == Phase::Idle) connect();
  });
}

// ---- secure channel and session -------------------------------------------------------------

template <class Decode, class Next>
void ClientCore::handshake(std::uint16_t requestType, std::string body, const char* step, Decode decode, Next next) {
  const std::uint64_t generation = generation_;
  issue(makeRequest(requestType, std::move(body), Clock::now() + options_.connectTimeout, false,
                    [this, generation, requestType, step, decode, next](Outcome& outcome) mutable {
                      if (stale(generation)) return;
                      const UA_StatusCode status = outcome.status(wire::responseIdOf(requestType));
                      if (UA_StatusCode_isBad(status)) {
                        return connectionLost(status, std::string(step) + " refused: " + UA_StatusCode_name(status));
                      }
                      std::optional<decltype(decode(*outcome.body))> answer;
                      try {
                        answer.emplace(decode(*outcome.body));
                      } catch (const wire::DecodeError& e) {
                        return connectionLost(e.status(), std::string("malformed answer to ") + step + ": " + e.what());
                      }
                      next(std::move(*answer));
                    }));
}

void ClientCore::openChannel(bool renew) {
  std::string body;
  wire::Encoder e(body);
  wire::encodeOpenSecureChannelBody(e, renew, static_cast<std::uint32_t>(options_.channelLifetime.count()));
  handshake(wire::kOpenSecureChannelRequest, std::move(body), "secure channel", wire::decodeOpenSecureChannelResponse,
            [this, renew](const wire::ChannelToken& token) {
              if (renew && token.channelId != channelId_) {
                return connectionLost(UA_STATUSCODE_BADTCPSECURECHANNELUNKNOWN, "renewal answered for another channel");
              }
              channelId_ = token.channelId;
              tokenId_ = token.tokenId;
              LOG4CPLUS_DEBUG(logger_, "OPC UA secure channel " << channelId_ << " of " << endpoint_ << ": token "
                                                               << tokenId_ << " for " << token.revisedLifetimeMs << " ms");
              scheduleRenewal(token.revisedLifetimeMs);
              if (!renew) {
                phase_ = Phase::CreatingSession;
                createSession();
              }
            });
}

void ClientCore::scheduleRenewal(std::uint32_t lifetimeMs) {
  const auto lifetime = lifetimeMs > 0 ? std::chrono::milliseconds(lifetimeMs) : options_.channelLifetime;
  renewTimer_.expires_after(lifetime * 3 / 4);
  const std::uint64_t generation = generation_;
  renewTimer_.async_wait([this, generation](const error_code& ec) {
    if (ec || stale(generation) || phase_ == Phase::Closing || phase_ == Phase::Closed) return;
    openChannel(true);
  });
}

void ClientCore::createSession() {
  std::string body;
  wire::Encoder e(body);
  wire::encodeCreateSessionBody(e, endpoint_, "corla-" + std::to_string(reinterpret_cast<std::uintptr_t>(this)),
                                randomBytes(32), static_cast<double>(options_.sessionTimeout.count()));
  handshake(wire::kCreateSessionRequest, std::move(body), "session", wire::decodeCreateSessionResponse,
            [this](wire::SessionCreated session) {
              if (session.anonymousPolicyId.empty()) {
                return connectionLost(UA_STATUSCODE_BADIDENTITYTOKENINVALID,
                                      "the server offers no anonymous login without security");
              }
              authenticationToken_ = std::move(session.authenticationToken);
              haveSession_ = true;
              maxRequestSize_ = session.maxRequestMessageSize;
              if (session.revisedTimeoutMs > 0) {
                const auto third = std::chrono::milliseconds(static_cast<long long>(session.revisedTimeoutMs / 3));
                keepAliveInterval_ = std::max(std::chrono::milliseconds(1), std::min(options_.keepAliveInterval, third));
              }
              phase_ = Phase::ActivatingSession;
              activateSession(session.anonymousPolicyId);
            });
}

void ClientCore::activateSession(const std::string& policyId) {
  std::string body;
  wire::Encoder e(body);
  wire::encodeActivateSessionBody(e, policyId);
  handshake(wire::kActivateSessionRequest, std::move(body), "session activation",
            [](wire::Decoder&) { return true; },  // nothing in the answer is needed
            [this](bool) { onSessionActive(); });
}

void ClientCore::onSessionActive() {
  connectTimer_.cancel();
  phase_ = Phase::Active;
  connected_ = true;
  reconnectDelay_ = options_.reconnectMinDelay;
  LOG4CPLUS_INFO(logger_, "OPC UA session with " << endpoint_ << (reportedLoss_ ? " established again" : " established"));
  reportedLoss_ = false;
  wasActive_ = true;
  lastAnswer_ = Clock::now();
  notifyConnection(true);
  sendUnsentRequests();
  syncMonitoredItems();
  scheduleKeepAlive();
}

void ClientCore::scheduleKeepAlive() {
  keepAliveTimer_.expires_after(keepAliveInterval_);
  const std::uint64_t generation = generation_;
  keepAliveTimer_.async_wait([this, generation](const error_code& ec) {
    if (!ec && !stale(generation)) keepAlive();
  });
}

void ClientCore::keepAlive() {
  if (phase_ != Phase::Active) return;
  if (!keepAliveOutstanding_ && Clock::now() - lastAnswer_ >= keepAliveInterval_) {
    UA_ReadValueId state;
    UA_ReadValueId_init(&state);
    state.nodeId = UA_NODEID_NUMERIC(0, kServerStatusStateNode);
    state.attributeId = UA_ATTRIBUTEID_VALUE;
    std::string body;
    wire::Encoder e(body);
    wire::encodeReadBody(e, &state, 1, wire::TimestampsToReturn::Neither);
    keepAliveOutstanding_ = true;
    const std::uint64_t generation = generation_;
    issue(makeRequest(wire::kReadRequest, std::move(body), Clock::now() + keepAliveInterval_, false,
                      [this, generation](Outcome& outcome) {
                        if (stale(generation)) return;
                        keepAliveOutstanding_ = false;
                        if (!outcome.answer && outcome.failure == UA_STATUSCODE_BADTIMEOUT) {
                          connectionLost(UA_STATUSCODE_BADTIMEOUT, "the server stopped answering");
                        }
                      }));
  }
  scheduleKeepAlive();
}

void ClientCore::beginClose() {
  if (phase_ == Phase::Closing || phase_ == Phase::Closed) return finishClose();
  const bool active = phase_ == Phase::Active;
  phase_ = Phase::Closing;
  reconnectTimer_.cancel();
  renewTimer_.cancel();
  keepAliveTimer_.cancel();
  connectTimer_.cancel();
  if (!active) return finishClose();
  std::string body;
  wire::Encoder e(body);
  wire::encodeCloseSessionBody(e, true);
  issue(makeRequest(wire::kCloseSessionRequest, std::move(body), Clock::now() + kCloseSessionWait, false,
                    [this](Outcome&) {
                      if (phase_ == Phase::Closing) finishClose();
                    }));
}

void ClientCore::finishClose() {
  if (phase_ == Phase::Closed) {
    if (onClosed_) std::exchange(onClosed_, nullptr)();
    return;
  }
  if (channelId_ != 0 && socket_.is_open() && !writing_) sendCloseChannel();
  phase_ = Phase::Closed;
  ++generation_;
  error_code ignored;
  socket_.close(ignored);
  resolver_.cancel();
  connectTimer_.cancel();
  reconnectTimer_.cancel();
  renewTimer_.cancel();
  keepAliveTimer_.cancel();
  writeQueue_.clear();
  connected_ = false;
  failRequests(UA_STATUSCODE_BADSHUTDOWN, true);
  if (onClosed_) std::exchange(onClosed_, nullptr)();
}

void ClientCore::sendCloseChannel() {
  std::string prefix;
  wire::Encoder e(prefix);
  wire::encodeRequestPrefix(e, wire::kCloseSecureChannelRequest, {authenticationToken(), nextRequestHandle_++, 0});
  std::string message = wire::symmetricHeader("CLO", channelId_, tokenId_, nextSequenceNumber_++, 0, prefix.size()) + prefix;
  error_code ignored;
  asio::write(socket_, asio::buffer(message), ignored);  // the server closes the socket; nothing to wait for
}

// ---- requests -------------------------------------------------------------------------------

void ClientCore::submit(std::unique_ptr<Request> request) {
  if (shutDown_) {
    Outcome outcome;
    outcome.failure = UA_STATUSCODE_BADSHUTDOWN;
    request->complete(outcome);
    return;
  }
  asio::post(io_, [this, request = std::move(request)]() mutable { issue(std::move(request)); });
}

void ClientCore::issue(std::unique_ptr<Request> request) {
  if (phase_ == Phase::Closed) {
    Outcome outcome;
    outcome.failure = UA_STATUSCODE_BADSHUTDOWN;
    request->complete(outcome);
    return;
  }
  std::uint32_t handle = nextRequestHandle_++;
  if (handle == 0) handle = nextRequestHandle_++;
  Pending pending;
  pending.timer = std::make_unique<asio::steady_timer>(io_, request->deadline);
  pending.timer->async_wait([this, handle](const error_code& ec) {
    if (!ec) expire(handle);
  });
  const bool sendNow = !request->fromUser || phase_ == Phase::Active;
  pending.request = std::move(request);
  pending_.emplace(handle, std::move(pending));
  if (sendNow) send(handle);
}

void ClientCore::send(std::uint32_t handle) {
  auto it = pending_.find(handle);
  if (it == pending_.end()) return;
  Pending& pending = it->second;
  Request& request = *pending.request;

  std::string prefix;
  wire::Encoder e(prefix);
  wire::encodeRequestPrefix(e, request.typeId, {authenticationToken(), handle, timeoutHint(request.deadline)});
  const std::size_t bodySize = prefix.size() + request.body.size();
  std::string head = request.typeId == wire::kOpenSecureChannelRequest
                         ? wire::openChannelHeader(channelId_, nextSequenceNumber_, handle, bodySize)
                         : wire::symmetricHeader("MSG", channelId_, tokenId_, nextSequenceNumber_, handle, bodySize);
  const std::size_t total = head.size() + bodySize;
  std::size_t limit = serverLimits_.receiveBufferSize;
  if (serverLimits_.maxMessageSize != 0) limit = std::min<std::size_t>(limit, serverLimits_.maxMessageSize);
  if (maxRequestSize_ != 0) limit = std::min<std::size_t>(limit, maxRequestSize_);
  if (total > limit) {
    LOG4CPLUS_ERROR(logger_, "OPC UA request of " << total << " bytes exceeds the server's limit of " << limit);
    Outcome outcome;
    outcome.failure = UA_STATUSCODE_BADREQUESTTOOLARGE;
    return finish(handle, outcome);
  }
  ++nextSequenceNumber_;
  head += prefix;
  pending.sent = true;
  write(Outgoing{std::move(head), std::move(request.body)});
}

void ClientCore::sendUnsentRequests() {
  std::vector<std::uint32_t> unsent;
  for (const auto& [handle, pending] : pending_) {
    if (!pending.sent) unsent.push_back(handle);
  }
  for (std::uint32_t handle : unsent) send(handle);
}

void ClientCore::expire(std::uint32_t handle) {
  Outcome outcome;
  outcome.failure = UA_STATUSCODE_BADTIMEOUT;
  finish(handle, outcome);
}

void ClientCore::finish(std::uint32_t handle, Outcome& outcome) {
  auto it = pending_.find(handle);
  if (it == pending_.end()) return;
  Pending pending = std::move(it->second);
  pending_.erase(it);
  try {
    pending.request->complete(outcome);
  } catch (const std::exception& e) {
    LOG4CPLUS_ERROR(logger_, "OPC UA request completion failed: " << e.what());
  }
}

void ClientCore::failRequests(UA_StatusCode status, bool includingUnsent) {
  std::vector<std::uint32_t> failed;
  for (const auto& [handle, pending] : pending_) {
    if (includingUnsent || pending.sent || !pending.request->fromUser) failed.push_back(handle);
  }
  for (std::uint32_t handle : failed) {
    Outcome outcome;
    outcome.failure = status;
    finish(handle, outcome);
  }
}

void ClientCore::write(Outgoing outgoing) {
  writeQueue_.push_back(std::move(outgoing));
  if (!writing_) writeNext();
}

void ClientCore::writeNext() {
  if (writeQueue_.empty()) return;
  // The batch owns the bytes until the write completes, whatever happens to the queue meanwhile.
  auto batch = std::make_shared<std::vector<Outgoing>>();
  const std::size_t n = std::min(writeQueue_.size(), kMaxMessagesPerWrite);
  batch->reserve(n);
  std::vector<asio::const_buffer> buffers;
  buffers.reserve(2 * n);
  for (std::size_t i = 0; i < n; ++i) {
    batch->push_back(std::move(writeQueue_.front()));
    writeQueue_.pop_front();
  }
  for (const Outgoing& o : *batch) {
    buffers.push_back(asio::buffer(o.head));
    if (!o.body.empty()) buffers.push_back(asio::buffer(o.body));
  }
  writing_ = true;
  const std::uint64_t generation = generation_;
  asio::async_write(socket_, buffers, [this, batch, generation](const error_code& ec, std::size_t) {
    if (stale(generation)) return;
    writing_ = false;
    if (ec) return connectionLost(UA_STATUSCODE_BADCONNECTIONCLOSED, "cannot send: " + ec.message());
    writeNext();
  });
}

// ---- subscription and monitored items -------------------------------------------------------

OpcUaClient::MonitoredItemHandle ClientCore::monitor(const UA_NodeId& nodeId, double samplingIntervalMs,
                                                     OpcUaClient::DataChangeCallback callback) {
  OpcUaClient::MonitoredItemHandle handle = dataCallbacks_->add(std::move(callback));
  if (shutDown_) return handle;
  MonitoredItem item;
  item.nodeId = UaCpp<UA_NodeId>(nodeId);
  item.samplingIntervalMs = samplingIntervalMs > 0 ? samplingIntervalMs : 0.0;
  item.entry = handle.entry();
  asio::post(io_, [this, item = std::move(item)]() mutable {
    const auto clientHandle = static_cast<std::uint32_t>(item.entry->id());
    items_.emplace(clientHandle, std::move(item));
    syncMonitoredItems();
  });
  return handle;
}

OpcUaClient::ConnectionHandle ClientCore::addConnectionCallback(OpcUaClient::ConnectionCallback callback) {
  return connectionCallbacks_->add(std::move(callback));
}

void ClientCore::syncMonitoredItems() {
  if (phase_ != Phase::Active) return;
  std::vector<std::uint32_t> gone;
  bool wanted = false;
  for (auto it = items_.begin(); it != items_.end();) {
    if (it->second.entry->removed()) {
      if (it->second.state == ItemState::Created) gone.push_back(it->second.serverId);
      it = items_.erase(it);
    } else {
      wanted = wanted || it->second.state == ItemState::Wanted;
      ++it;
    }
  }
  if (!gone.empty()) deleteMonitoredItems(std::move(gone));
  if (!wanted) return;
  if (subscriptionId_ == 0) {
    if (!creatingSubscription_) createSubscription();
    return;
  }
  if (!creatingItems_) createMonitoredItems();
}

void ClientCore::createSubscription() {
  wire::SubscriptionParameters parameters;
  parameters.publishingIntervalMs = static_cast<double>(options_.publishingInterval.count());
  std::string body;
  wire::Encoder e(body);
  wire::encodeCreateSubscriptionBody(e, parameters);
  creatingSubscription_ = true;
  const std::uint64_t generation = generation_;
  issue(makeRequest(wire::kCreateSubscriptionRequest, std::move(body), Clock::now() + options_.connectTimeout, false,
                    [this, generation](Outcome& outcome) {
                      if (stale(generation)) return;
                      creatingSubscription_ = false;
                      const UA_StatusCode status = outcome.status(wire::kCreateSubscriptionResponse);
                      wire::SubscriptionCreated created;
                      try {
                        if (!UA_StatusCode_isBad(status)) created = wire::decodeCreateSubscriptionResponse(*outcome.body);
                      } catch (const wire::DecodeError& e) {
                        LOG4CPLUS_ERROR(logger_, "OPC UA subscription answer from " << endpoint_ << " malformed: " << e.what());
                        return;
                      }
                      if (UA_StatusCode_isBad(status)) {
                        if (isSessionFailure(status)) return connectionLost(status, "session lost");
                        LOG4CPLUS_ERROR(logger_, "OPC UA subscription refused by " << endpoint_ << ": " << UA_StatusCode_name(status));
                        return;
                      }
                      subscriptionId_ = created.subscriptionId;
                      const double keepAliveMs = created.revisedPublishingIntervalMs * created.revisedMaxKeepAliveCount;
                      publishTimeout_ = std::max<Clock::duration>(
                          std::chrono::seconds(10), std::chrono::milliseconds(static_cast<long long>(3 * keepAliveMs)));
                      publish();
                      syncMonitoredItems();
                    }));
}

void ClientCore::createMonitoredItems() {
  std::vector<wire::MonitoredItemRequest> requests;
  std::vector<std::uint32_t> handles;
  for (auto& [clientHandle, item] : items_) {
    if (item.state != ItemState::Wanted) continue;
    requests.push_back({item.nodeId.get(), clientHandle, item.samplingIntervalMs, kMonitoredItemQueueSize});
    handles.push_back(clientHandle);
    item.state = ItemState::Creating;
    if (requests.size() == kMaxItemsPerRequest) break;
  }
  std::string body;
  wire::Encoder e(body);
  wire::encodeCreateMonitoredItemsBody(e, subscriptionId_, requests);
  creatingItems_ = true;
  const std::uint64_t generation = generation_;
  const std::uint32_t subscriptionId = subscriptionId_;
  issue(makeRequest(
      wire::kCreateMonitoredItemsRequest, std::move(body), Clock::now() + options_.connectTimeout, false,
      [this, generation, subscriptionId, handles = std::move(handles)](Outcome& outcome) {
        if (stale(generation)) return;
        creatingItems_ = false;
        const auto setState = [this, &handles](ItemState state) {
          for (std::uint32_t h : handles) {
            auto it = items_.find(h);
            if (it != items_.end() && it->second.state == ItemState::Creating) it->second.state = state;
          }
        };
        const UA_StatusCode status = outcome.status(wire::kCreateMonitoredItemsResponse);
        if (subscriptionId != subscriptionId_ || status == UA_STATUSCODE_BADSUBSCRIPTIONIDINVALID ||
            status == UA_STATUSCODE_BADTIMEOUT) {
          setState(ItemState::Wanted);
          if (subscriptionId == subscriptionId_ && status == UA_STATUSCODE_BADSUBSCRIPTIONIDINVALID) restartSubscription();
          return syncMonitoredItems();
        }
        std::vector<wire::MonitoredItemCreated> results;
        try {
          if (!UA_StatusCode_isBad(status)) results = wire::decodeCreateMonitoredItemsResponse(*outcome.body);
        } catch (const wire::DecodeError& e) {
          LOG4CPLUS_ERROR(logger_, "OPC UA monitored items answer from " << endpoint_ << " malformed: " << e.what());
          return setState(ItemState::Failed);
        }
        if (UA_StatusCode_isBad(status) || results.size() != handles.size()) {
          if (isSessionFailure(status)) return connectionLost(status, "session lost");
          LOG4CPLUS_ERROR(logger_, "OPC UA monitored items refused by " << endpoint_ << ": "
                                                                       << (UA_StatusCode_isBad(status) ? UA_StatusCode_name(status)
                                                                                                       : "wrong number of results"));
          return setState(ItemState::Failed);
        }
        std::vector<std::uint32_t> orphans;
        for (std::size_t i = 0; i < handles.size(); ++i) {
          auto it = items_.find(handles[i]);
          const bool wanted = it != items_.end() && it->second.state == ItemState::Creating && !it->second.entry->removed();
          if (UA_StatusCode_isBad(results[i].status)) {
            if (wanted) {
              LOG4CPLUS_ERROR(logger_, "Cannot monitor OPC UA node " << nodeIdToString(*it->second.nodeId) << " of "
                                                                     << endpoint_ << ": " << UA_StatusCode_name(results[i].status));
              it->second.state = ItemState::Failed;
            }
          } else if (wanted) {
            it->second.state = ItemState::Created;
            it->second.serverId = results[i].monitoredItemId;
          } else {
            orphans.push_back(results[i].monitoredItemId);
          }
        }
        if (!orphans.empty()) deleteMonitoredItems(std::move(orphans));
        syncMonitoredItems();
      }));
}

void ClientCore::deleteMonitoredItems(std::vector<std::uint32_t> serverIds) {
  if (subscriptionId_ == 0) return;
  std::string body;
  wire::Encoder e(body);
  wire::encodeDeleteMonitoredItemsBody(e, subscriptionId_, serverIds);
  issue(makeRequest(wire::kDeleteMonitoredItemsRequest, std::move(body), Clock::now() + options_.connectTimeout, false,
                    [](Outcome&) {}));
}

void ClientCore::publish() {
  while (publishesInFlight_ < kPublishesInFlight && subscriptionId_ != 0 && phase_ == Phase::Active) {
    std::string body;
    wire::Encoder e(body);
    wire::encodePublishBody(e, acknowledgements_);
    acknowledgements_.clear();
    ++publishesInFlight_;
    const std::uint64_t generation = generation_;
    issue(makeRequest(wire::kPublishRequest, std::move(body), Clock::now() + publishTimeout_, false,
                      [this, generation](Outcome& outcome) {
                        if (stale(generation)) return;
                        --publishesInFlight_;
                        onPublish(outcome);
                      }));
  }
}

void ClientCore::onPublish(Outcome& outcome) {
  const UA_StatusCode status = outcome.status(wire::kPublishResponse);
  if (status == UA_STATUSCODE_BADTIMEOUT) return publish();
  if (status == UA_STATUSCODE_BADTOOMANYPUBLISHREQUESTS) return;
  if (isSessionFailure(status)) return connectionLost(status, "session lost");
  if (UA_StatusCode_isBad(status)) {
    if (status != UA_STATUSCODE_BADNOSUBSCRIPTION) {
      LOG4CPLUS_WARN(logger_, "OPC UA publish to " << endpoint_ << " failed: " << UA_StatusCode_name(status));
    }
    if (subscriptionId_ != 0 && !creatingSubscription_) restartSubscription();
    return;
  }
  wire::PublishResult result;
  try {
    result = wire::decodePublishResponse(*outcome.body);
  } catch (const wire::DecodeError& e) {
    LOG4CPLUS_ERROR(logger_, "OPC UA notification from " << endpoint_ << " malformed: " << e.what());
    return publish();
  }
  if (result.subscriptionId == subscriptionId_) {
    if (result.hasNotifications) acknowledgements_.push_back({result.subscriptionId, result.sequenceNumber});
    deliver(result.dataChanges);
    if (UA_StatusCode_isBad(result.subscriptionStatus)) {
      LOG4CPLUS_WARN(logger_, "OPC UA subscription on " << endpoint_ << " ended: "
                                                        << UA_StatusCode_name(result.subscriptionStatus));
      return restartSubscription();
    }
  }
  publish();
}

void ClientCore::deliver(std::vector<wire::ItemNotification>& notifications) {
  using Entry = NotificationQueue<OpcUaClient::DataChangeCallback>::Entry;
  auto batch = std::make_shared<std::vector<std::pair<std::shared_ptr<Entry>, UaCpp<UA_DataValue>>>>();
  batch->reserve(notifications.size());
  for (wire::ItemNotification& n : notifications) {
    auto it = items_.find(n.clientHandle);
    if (it == items_.end() || it->second.entry->removed()) continue;
    batch->emplace_back(it->second.entry, std::move(n.value));
  }
  if (batch->empty()) return;
  dispatcher_.post([batch, logger = logger_]() {
    for (auto& [entry, value] : *batch) {
      try {
        entry->invoke(*value);
      } catch (const std::exception& e) {
        LOG4CPLUS_ERROR(logger, "OPC UA data change callback failed: " << e.what());
      }
    }
  });
}

void ClientCore::restartSubscription() {
  subscriptionId_ = 0;
  acknowledgements_.clear();
  for (auto& [handle, item] : items_) {
    item.state = ItemState::Wanted;
    item.serverId = 0;
  }
  syncMonitoredItems();
}

void ClientCore::subscriptionLost() {
  subscriptionId_ = 0;
  creatingSubscription_ = false;
  creatingItems_ = false;
  publishesInFlight_ = 0;
  acknowledgements_.clear();
  for (auto it = items_.begin(); it != items_.end();) {
    if (it->second.entry->removed()) {
      it = items_.erase(it);
      continue;
    }
    it->second.state = ItemState::Wanted;
    it->second.serverId = 0;
    ++it;
  }
}

void ClientCore::notifyConnection(bool connected) {
  dispatcher_.post([callbacks = connectionCallbacks_, connected, logger = logger_]() {
    for (const auto& entry : callbacks->entries()) {
      try {
        entry->invoke(connected);
      } catch (const std::exception& e) {
        LOG4CPLUS_ERROR(logger, "OPC UA connection callback failed: " << e.what());
      }
    }
  });
}

}  // namespace vantor::corla::opcua::detail
