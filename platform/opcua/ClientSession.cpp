/*
 * Sets up a session, keeps it alive and closes it. createSession, activateSession and
 * onSessionActive follow one another, each started by the answer to the step before, and phase_
 * records how far they got. Once active, a timer that re-arms itself reads a server node when
 * answers have been missing for an interval. Closing goes through beginClose, which asks the
 * server to end an active session, to finishClose, which fails whatever is still pending.
 */
#include "platform/opcua/ClientCoreInternals.hpp"

#include <random>

namespace vantor::corla::opcua::detail {

namespace asio = boost::asio;
using boost::system::error_code;

namespace {

std::string randomBytes(std::size_t n) {
  static thread_local std::mt19937 generator{std::random_device{}()};
  std::string bytes(n, '\0');
  for (char& b : bytes) b = static_cast<char>(generator() & 0xFF);
  return bytes;
}

}  // namespace

// ---- session --------------------------------------------------------------------------------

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
              // Stored before activateSession is called, since send puts the token into the prefix
              // of that request.
              authenticationToken_ = std::move(session.authenticationToken);
              haveSession_ = true;
              maxRequestSize_ = session.maxRequestMessageSize;
              keepAliveInterval_ = keepAliveIntervalFor(session.revisedTimeoutMs, options_.keepAliveInterval);
              phase_ = Phase::ActivatingSession;
              activateSession(session.anonymousPolicyId);
            });
}

void ClientCore::activateSession(const std::string& policyId) {
  std::string body;
  wire::Encoder e(body);
  wire::encodeActivateSessionBody(e, policyId);
  handshake(
      wire::kActivateSessionRequest, std::move(body), "session activation",
      [](wire::Decoder&) { return true; },  // nothing in the answer is needed
      [this](bool) { onSessionActive(); });
}

void ClientCore::onSessionActive() {
  connectTimer_.cancel();
  // The phase changes before the calls below, because syncMonitoredItems returns at once in any
  // other phase and issue holds user requests back until then.
  phase_ = Phase::Active;
  connected_ = true;
  reconnectDelay_ = options_.reconnectMinDelay;
  LOG4CPLUS_INFO(logger_,
                 "OPC UA session with " << endpoint_ << (reportedLoss_ ? " established again" : " established"));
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
  // With an interval of 5 s and the last answer at 3 s, the tick at 5 s sends nothing, the one at
  // 10 s sends a read, and no answer to it by 15 s ends the connection.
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
                        // An answer of any kind shows that the server is alive, even a refusal;
                        // only a timeout means loss.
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
  publishRetryTimer_.cancel();
  publishWatchTimer_.cancel();
  connectTimer_.cancel();
  if (!active) return finishClose();
  std::string body;
  wire::Encoder e(body);
  wire::encodeCloseSessionBody(e, true);
  issue(makeRequest(wire::kCloseSessionRequest, std::move(body), Clock::now() + kCloseSessionWait, false,
                    [this](Outcome&) {
                      // finishClose also completes this request through failRequests, but with
                      // phase_ already Closed, so it is not entered again from here.
                      if (phase_ == Phase::Closing) finishClose();
                    }));
}

void ClientCore::finishClose() {
  if (phase_ == Phase::Closed) {
    if (onClosed_) std::exchange(onClosed_, nullptr)();
    return;
  }
  // Has to come before the socket closes, and is left out while a write is running, as the bytes
  // of the two could mix.
  if (channelId_ != 0 && socket_.is_open() && !writing_) sendCloseChannel();
  // Phase and generation change first: a completion run by failRequests below that issues a new
  // request gets BadShutdown, and handlers still queued find themselves stale.
  phase_ = Phase::Closed;
  ++generation_;
  error_code ignored;
  socket_.close(ignored);
  resolver_.cancel();
  connectTimer_.cancel();
  reconnectTimer_.cancel();
  renewTimer_.cancel();
  keepAliveTimer_.cancel();
  publishRetryTimer_.cancel();
  publishWatchTimer_.cancel();
  writeQueue_.clear();
  connected_ = false;
  failRequests(UA_STATUSCODE_BADSHUTDOWN, true);
  // Runs last, after the pending requests have been failed; the exchange empties onClosed_ so that
  // it is not called twice.
  if (onClosed_) std::exchange(onClosed_, nullptr)();
}

}  // namespace vantor::corla::opcua::detail
