/*
 * Carries each request from issue to its completion: it gets a handle, a timer and a place in
 * pending_, is framed by send and leaves through finish, which runs the completion. submit posts
 * to io_ because the methods behind it use pending_ and the write queue without locks. User
 * requests wait in pending_ until the session is active, while the client's own go out at once.
 * Outgoing messages share one queue, with one write on the socket at a time.
 */
#include "platform/opcua/ClientCoreInternals.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>

namespace vantor::corla::opcua::detail {

namespace asio = boost::asio;
using boost::system::error_code;

// ---- requests -------------------------------------------------------------------------------

void ClientCore::submit(std::unique_ptr<Request> request) {
  // After shutdown the completion runs right here, before submit returns, and not on io_.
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
  // Handle 0 is skipped when the 32-bit counter wraps: after 4294967295 the next request gets 1.
  if (handle == 0) handle = nextRequestHandle_++;
  Pending pending;
  pending.timer = std::make_unique<asio::steady_timer>(io_, request->deadline);
  pending.timer->async_wait([this, handle](const error_code& ec) {
    if (!ec) expire(handle);
  });
  // A user request held back here keeps its deadline running and may expire before
  // sendUnsentRequests gets to it.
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
  wire::encodeRequestPrefix(e, request.typeId, {authenticationToken(), handle, timeoutHint(request.callerDeadline)});
  const std::size_t bodySize = prefix.size() + request.body.size();
  std::string head = request.typeId == wire::kOpenSecureChannelRequest
                         ? wire::openChannelHeader(channelId_, nextSequenceNumber_, handle, bodySize)
                         : wire::symmetricHeader("MSG", channelId_, tokenId_, nextSequenceNumber_, handle, bodySize);
  const std::size_t total = head.size() + bodySize;
  // Head and body go out as one message, so the smallest limit applies to their sum; 0 means no
  // limit for the two below. With 65536, 0 and 16384 the limit is 16384, and a request of 20000
  // bytes ends with BadRequestTooLarge.
  std::size_t limit = serverLimits_.receiveBufferSize;
  if (serverLimits_.maxMessageSize != 0) limit = std::min<std::size_t>(limit, serverLimits_.maxMessageSize);
  if (maxRequestSize_ != 0) limit = std::min<std::size_t>(limit, maxRequestSize_);
  if (total > limit) {
    CORLA_LOG_LIMITED(logLimits_->requestFailures, LOG4CPLUS_ERROR, logger_,
                      "OPC UA request of " << total << " bytes exceeds the server's limit of " << limit);
    Outcome outcome;
    outcome.failure = UA_STATUSCODE_BADREQUESTTOOLARGE;
    return finish(handle, outcome);
  }
  // Counted only past the size check, so a refused request leaves no gap in the sequence numbers.
  ++nextSequenceNumber_;
  head += prefix;
  pending.sent = true;
  write(Outgoing{std::move(head), std::move(request.body)});
}

void ClientCore::sendUnsentRequests() {
  // Handles are collected first because send can finish an oversized request, which erases it from
  // the map.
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
  // Taken out of the map before the completion runs, so the completion may issue requests or reach
  // finish again without this one being completed twice.
  Pending pending = std::move(it->second);
  pending_.erase(it);
  try {
    pending.request->complete(outcome);
  } catch (const std::exception& e) {
    CORLA_LOG_LIMITED(logLimits_->requestFailures, LOG4CPLUS_ERROR, logger_,
                      "OPC UA request completion failed: " << e.what());
  }
}

void ClientCore::failRequests(UA_StatusCode status, bool includingUnsent) {
  std::vector<std::uint32_t> failed;
  for (const auto& [handle, pending] : pending_) {
    // Without includingUnsent, user requests that were never sent stay pending for the next
    // session.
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
    // A completion from an earlier connection must not clear writing_ for the current one, or two
    // writes could overlap on the socket.
    if (stale(generation)) return;
    writing_ = false;
    if (ec) return connectionLost(UA_STATUSCODE_BADCONNECTIONCLOSED, "cannot send: " + ec.message());
    writeNext();
  });
}

}  // namespace vantor::corla::opcua::detail
