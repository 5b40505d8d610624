/*
 * Brings a connection up step by step, from resolving the host through Hello and the secure
 * channel to the request for a session, and turns received bytes into chunks, messages and
 * finished requests. phase_ records the step reached and decides which messages are acceptable.
 * Failures on the way end in connectionLost(), which clears the connection's state and arms the
 * reconnect timer, whose expiry starts again at connect(). Handlers bound to one connection carry
 * the generation_ they started under and do nothing once it has moved on.
 */
#include "platform/opcua/ClientCoreInternals.hpp"

#include <cstring>

#include <boost/asio/connect.hpp>
#include <boost/asio/write.hpp>

namespace vantor::corla::opcua::detail {

namespace asio = boost::asio;
using boost::system::error_code;

// ---- connection -----------------------------------------------------------------------------

void ClientCore::connect() {
  // A reconnect timer or a posted start may still fire once closing has begun; it must not open a
  // new connection then.
  if (phase_ == Phase::Closing || phase_ == Phase::Closed) return;
  phase_ = Phase::Connecting;
  const std::uint64_t generation = ++generation_;
  // One deadline covers the whole way to Phase::Active, not just the TCP connect: a server that
  // accepts the socket but stalls in a later step is dropped as well.
  connectTimer_.expires_after(options_.connectTimeout);
  connectTimer_.async_wait([this, generation](const error_code& ec) {
    if (ec || stale(generation) || phase_ == Phase::Active) return;
    connectionLost(UA_STATUSCODE_BADTIMEOUT,
                   "no session within " + std::to_string(options_.connectTimeout.count()) + " ms");
  });
  // The handlers hold a bare this, which stays valid because the network thread keeps a share of
  // the core while it runs.
  resolver_.async_resolve(
      host_, port_, [this, generation](const error_code& ec, const asio::ip::tcp::resolver::results_type& results) {
        // Cancelling cannot recall a handler that is already queued with a success code, so the
        // generation is checked before the error code.
        if (stale(generation)) return;
        if (ec)
          return connectionLost(UA_STATUSCODE_BADCONNECTIONREJECTED, "cannot resolve " + host_ + ": " + ec.message());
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
  // Zero means no limit on the number of chunks in OPC UA; the message size above is the bound.
  limits.maxChunkCount = 0;
  write(Outgoing{wire::encodeHello(limits, endpoint_), {}});
}

// Starts one read behind the bytes not yet consumed. The unread rest is first moved to the front,
// by memmove because the two ranges may overlap. The buffer is twice kReceiveBufferSize, so the
// beginning of a chunk within that limit still leaves room to read on.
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

// Handles the complete chunks in the buffer and leaves a partial one for the next read. With 100
// bytes buffered and chunks of 60 and 80 bytes, the first is handled, the second finds only 40
// bytes and ends the loop, and readMore() moves those 40 to the front.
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
      // Advanced before the chunk is handled, since connectionLost() may reset both offsets to 0
      // in there; adding the size afterwards would put the start beyond the end.
      readStart_ += size;
      handleChunk(chunk);
      // Handling the chunk may have dropped the connection; neither the remaining bytes nor
      // another read belong to it any more.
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
      if (phase_ != Phase::Hello)
        throw wire::DecodeError(UA_STATUSCODE_BADTCPMESSAGETYPEINVALID, "unexpected Acknowledge");
      serverLimits_ = wire::decodeAcknowledge(chunk.body);
      phase_ = Phase::OpeningChannel;
      openChannel(false);
      return;
    case wire::MessageType::Error: {
      const wire::ErrorMessage error = wire::decodeError(chunk.body);
      // A server may send an Error carrying a status that is not bad; the loss still needs a
      // failure code, while the text reports the status as received.
      const UA_StatusCode status = UA_StatusCode_isBad(error.status) ? error.status : UA_STATUSCODE_BADUNEXPECTEDERROR;
      return connectionLost(
          status, std::string("the server reported ") + UA_StatusCode_name(error.status) + ": " + error.reason);
    }
    case wire::MessageType::Hello:
    case wire::MessageType::CloseChannel:
      throw wire::DecodeError(UA_STATUSCODE_BADTCPMESSAGETYPEINVALID, "unexpected message type from the server");
    default:
      break;
  }
  if (phase_ == Phase::Hello)
    throw wire::DecodeError(UA_STATUSCODE_BADTCPMESSAGETYPEINVALID, "message before Acknowledge");
  wire::ChannelMessage message;
  // A message may span several chunks; it is handled only when the assembler reports it complete.
  if (assembler_.add(chunk, message)) handleMessage(message);
}

void ClientCore::handleMessage(const wire::ChannelMessage& message) {
  // channelId_ is 0 until the first channel response has been accepted, so that response passes
  // unchecked.
  if (channelId_ != 0 && message.channelId != channelId_) {
    throw wire::DecodeError(UA_STATUSCODE_BADTCPSECURECHANNELUNKNOWN, "message of another secure channel");
  }
  if (pending_.find(message.requestId) == pending_.end()) {  // its request has expired
    // Even a late answer shows that the server is alive.
    lastAnswer_ = Clock::now();
    return;
  }
  Outcome outcome;
  // An abort ends this one request; the connection stays up.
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
  // The outcome points at locals of this call, so a completion must read the answer before it
  // returns.
  outcome.answer = &answer;
  outcome.body = &decoder;
  // An answer that says the session is gone is no proof of life: the session must be made again,
  // whether or not the connection stays.
  const bool sessionGone = phase_ == Phase::Active && isSessionFailure(answer.header.serviceResult);
  if (!sessionGone) lastAnswer_ = Clock::now();
  // The completion run by finish() may itself drop the connection; the check below then avoids
  // reporting a second loss.
  const std::uint64_t generation = generation_;
  finish(message.requestId, outcome);
  if (sessionGone && !stale(generation) && phase_ == Phase::Active) {
    connectionLost(answer.header.serviceResult,
                   std::string("the server dropped the session: ") + UA_StatusCode_name(answer.header.serviceResult));
  }
}

void ClientCore::connectionLost(UA_StatusCode status, const std::string& reason) {
  if (phase_ == Phase::Closed) return;
  // While closing, a lost connection merely completes the close: no reconnect and no warning.
  if (phase_ == Phase::Closing) return finishClose();
  if (!reportedLoss_) {
    LOG4CPLUS_WARN(logger_, "OPC UA connection to " << endpoint_ << (wasActive_ ? " lost: " : " failed: ") << reason);
  } else {
    LOG4CPLUS_DEBUG(logger_, "OPC UA connection to " << endpoint_ << " failed again: " << reason);
  }
  reportedLoss_ = true;
  const bool wasActive = phase_ == Phase::Active;
  // Outdates the handlers still queued before anything is cancelled. connect() counts up again: if
  // attempt 5 is lost the number becomes 6 and the next attempt is 7, so a handler holding 5
  // matches neither.
  ++generation_;
  error_code ignored;
  socket_.close(ignored);
  resolver_.cancel();
  connectTimer_.cancel();
  renewTimer_.cancel();
  keepAliveTimer_.cancel();
  publishRetryTimer_.cancel();
  publishWatchTimer_.cancel();
  readStart_ = readEnd_ = 0;
  assembler_.reset();
  writeQueue_.clear();
  writing_ = false;
  channelId_ = 0;
  tokenId_ = 0;
  haveSession_ = false;
  authenticationToken_ = UaCpp<UA_NodeId>();
  keepAliveOutstanding_ = false;
  // The state is already reset when the calls below run completions, so these see a client without
  // a connection.
  phase_ = Phase::Idle;
  connected_ = false;
  // With false, requests not yet sent are spared, so that a user's request can wait for the next
  // session.
  failRequests(status, false);
  subscriptionLost();
  if (wasActive) notifyConnection(false);
  scheduleReconnect();
}

// Waits the current delay and doubles it for the next time, up to the maximum. Starting at 1 s
// with a maximum of 30 s, the waits are 1, 2, 4, 8, 16, 30 and then 30 s.
void ClientCore::scheduleReconnect() {
  reconnectTimer_.expires_after(reconnectDelay_);
  reconnectDelay_ = std::min(reconnectDelay_ * 2, options_.reconnectMaxDelay);
  reconnectTimer_.async_wait([this](const error_code& ec) {
    if (!ec && phase_ == Phase::Idle) connect();
  });
}

// ---- secure channel -------------------------------------------------------------------------

void ClientCore::openChannel(bool renew) {
  std::string body;
  wire::Encoder e(body);
  wire::encodeOpenSecureChannelBody(e, renew, static_cast<std::uint32_t>(options_.channelLifetime.count()));
  handshake(wire::kOpenSecureChannelRequest, std::move(body), "secure channel", wire::decodeOpenSecureChannelResponse,
            [this, renew](const wire::ChannelToken& token) {
              // A renewal replaces the token but must keep the channel; another channel id would
              // leave the session's requests on the wrong channel.
              if (renew && token.channelId != channelId_) {
                return connectionLost(UA_STATUSCODE_BADTCPSECURECHANNELUNKNOWN, "renewal answered for another channel");
              }
              channelId_ = token.channelId;
              tokenId_ = token.tokenId;
              LOG4CPLUS_DEBUG(logger_, "OPC UA secure channel " << channelId_ << " of " << endpoint_ << ": token "
                                                                << tokenId_ << " for " << token.revisedLifetimeMs
                                                                << " ms");
              scheduleRenewal(token.revisedLifetimeMs);
              // Only the first opening leads on to a session; a renewal leaves phase_ and the
              // session untouched.
              if (!renew) {
                phase_ = Phase::CreatingSession;
                createSession();
              }
            });
}

// Arms a single renewal; the response to it calls this again with the newly granted lifetime,
// which keeps the channel going.
void ClientCore::scheduleRenewal(std::uint32_t lifetimeMs) {
  renewTimer_.expires_after(renewalDelayFor(lifetimeMs, options_.channelLifetime));
  const std::uint64_t generation = generation_;
  renewTimer_.async_wait([this, generation](const error_code& ec) {
    if (ec || stale(generation) || phase_ == Phase::Closing || phase_ == Phase::Closed) return;
    openChannel(true);
  });
}

void ClientCore::sendCloseChannel() {
  std::string prefix;
  wire::Encoder e(prefix);
  wire::encodeRequestPrefix(e, wire::kCloseSecureChannelRequest, {authenticationToken(), nextRequestHandle_++, 0});
  // The header needs the size of the encoded request, so the request is encoded first.
  std::string message =
      wire::symmetricHeader("CLO", channelId_, tokenId_, nextSequenceNumber_++, 0, prefix.size()) + prefix;
  error_code ignored;
  // Written synchronously and past the write queue, so the attempt is over when this returns and
  // the caller may close the socket.
  asio::write(socket_, asio::buffer(message), ignored);  // the server closes the socket; nothing to wait for
}

}  // namespace vantor::corla::opcua::detail
