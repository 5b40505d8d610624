#pragma once
// What the parts of the client state machine share: its limits, the status codes that mean the
// session is gone, and the handshake step of the channel and session set-up.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/opcua/ClientCore.hpp"

namespace vantor::corla::opcua::detail {

constexpr std::uint32_t kReceiveBufferSize = 65536;
constexpr std::uint32_t kMaxMessageSize = 16 * 1024 * 1024;
constexpr int kPublishesInFlight = 2;
// Pause before asking again when the server refused every Publish request as too many.
constexpr auto kPublishRetryDelay = std::chrono::milliseconds(100);
constexpr std::uint32_t kMonitoredItemQueueSize = 16;
constexpr std::size_t kMaxItemsPerRequest = 1000;
constexpr std::size_t kMaxMessagesPerWrite = 64;
constexpr UA_UInt32 kServerStatusStateNode = 2259;
constexpr auto kCloseSessionWait = std::chrono::milliseconds(1000);
constexpr auto kShutdownWait = std::chrono::milliseconds(1500);
// What unfinished (interleaved) messages may hold in all: two messages of the largest size.
constexpr std::size_t kMaxAssemblingBytes = 2 * std::size_t{kMaxMessageSize};

// Bounds on the times a server revises. A value outside them is the server's fault and must
// neither overflow the client's clocks nor make it send requests without pause.
constexpr auto kMinKeepAliveInterval = std::chrono::milliseconds(100);
constexpr auto kMinRenewalDelay = std::chrono::milliseconds(100);
constexpr auto kMinPublishTimeout = std::chrono::milliseconds(10000);
constexpr auto kMaxPublishTimeout = std::chrono::milliseconds(3600000);
constexpr auto kMinPublishSilenceLimit = std::chrono::milliseconds(2000);

// The keep-alive interval for a session the server granted for `revisedTimeoutMs`: a third of it,
// so that a request reaches the server well before it drops the session, but no longer than the
// client asked and no shorter than the floor. A timeout that is not a positive finite number says
// nothing: the client's own interval stays.
std::chrono::milliseconds keepAliveIntervalFor(double revisedTimeoutMs, std::chrono::milliseconds wanted);

// How long a Publish request may wait for its answer: three keep-alive periods of the subscription
// the server revised, within [kMinPublishTimeout, kMaxPublishTimeout].
std::chrono::milliseconds publishTimeoutFor(double revisedPublishingIntervalMs, std::uint32_t revisedMaxKeepAliveCount);

// How long a subscription may go without answering a Publish request before the connection counts
// as lost: the keep-alive period the server revised (one interval more, as servers count whole
// intervals), or the requested one where the revised values mean nothing, and a margin of half of
// it, at least a second, for the network and a busy server.
std::chrono::milliseconds publishSilenceLimitFor(double revisedPublishingIntervalMs,
                                                 std::uint32_t revisedMaxKeepAliveCount,
                                                 double requestedPublishingIntervalMs,
                                                 std::uint32_t requestedMaxKeepAliveCount);

// When to renew a secure channel token the server granted for `lifetimeMs` (0: the requested one).
std::chrono::milliseconds renewalDelayFor(std::uint32_t lifetimeMs, std::chrono::milliseconds requested);

// `from` plus `after`, or the latest time point where that would overflow.
inline std::chrono::steady_clock::time_point saturatingAdd(std::chrono::steady_clock::time_point from,
                                                           std::chrono::steady_clock::duration after) {
  using TimePoint = std::chrono::steady_clock::time_point;
  if (after.count() > 0 && from > TimePoint::max() - after) return TimePoint::max();
  return from + after;
}

// The answers of a server that no longer knows the session (or its secure channel) although the
// connection stays up.
inline bool isSessionFailure(UA_StatusCode status) {
  return status == UA_STATUSCODE_BADSESSIONIDINVALID || status == UA_STATUSCODE_BADSESSIONCLOSED ||
         status == UA_STATUSCODE_BADSESSIONNOTACTIVATED || status == UA_STATUSCODE_BADSECURECHANNELCLOSED ||
         status == UA_STATUSCODE_BADTCPSECURECHANNELUNKNOWN;
}

// The logged reason names the server's answer: a server shutting down (BadSessionClosed) reads
// apart from one that forgot the session (BadSessionIdInvalid).
inline std::string sessionLostReason(UA_StatusCode status) {
  return std::string("session lost: ") + UA_StatusCode_name(status);
}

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
}  // namespace vantor::corla::opcua::detail
