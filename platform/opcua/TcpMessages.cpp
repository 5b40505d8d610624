/*
 * Turns received OPC UA bytes into chunks and chunks into whole messages, and builds headers for
 * the sending direction. A receiver calls chunkSize on its buffered bytes until the result is not
 * 0, gives that many bytes to parseChunk, then passes secure channel chunks to
 * MessageAssembler::add and Acknowledge or Error bodies to their decoders. Chunk bodies are views
 * of the receive buffer, so those bytes must stay in place while a chunk is in use. Only the
 * assembler keeps state between calls. Outgoing messages are built as one final chunk whose size
 * field counts header and body.
 */
#include "platform/opcua/TcpMessages.hpp"

#include <cstring>

namespace vantor::corla::opcua::detail::wire {

namespace {

// Messages of different requests may be interleaved; more than this many at once is refused.
constexpr std::size_t kMaxPartialMessages = 16;

bool typeIs(const std::uint8_t* data, const char* name) { return std::memcmp(data, name, 3) == 0; }

MessageType messageType(const std::uint8_t* data) {
  if (typeIs(data, "MSG")) return MessageType::Message;
  if (typeIs(data, "OPN")) return MessageType::OpenChannel;
  if (typeIs(data, "CLO")) return MessageType::CloseChannel;
  if (typeIs(data, "ACK")) return MessageType::Acknowledge;
  if (typeIs(data, "ERR")) return MessageType::Error;
  if (typeIs(data, "HEL")) return MessageType::Hello;
  throw DecodeError(UA_STATUSCODE_BADTCPMESSAGETYPEINVALID, "unknown message type");
}

// Joins the bytes low byte first, so neither the host's byte order nor the alignment of p matters.
// Bytes 1C 00 00 00 give 28.
std::uint32_t readUInt32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// totalSize includes the 8 header bytes. Callers that do not know it yet pass 0 and patch the
// field at offset 4 later.
void chunkHeader(Encoder& e, const char type[3], char chunkType, std::size_t totalSize) {
  e.raw(std::string_view(type, 3));
  e.byte(static_cast<std::uint8_t>(chunkType));
  e.uint32(static_cast<std::uint32_t>(totalSize));
}

}  // namespace

std::size_t chunkSize(const std::uint8_t* data, std::size_t size, std::uint32_t maxChunkSize) {
  if (size < kChunkHeaderSize) return 0;
  messageType(data);  // refuses unknown types before trusting the size
  const char chunkType = static_cast<char>(data[3]);
  if (chunkType != 'F' && chunkType != 'C' && chunkType != 'A') {
    throw DecodeError(UA_STATUSCODE_BADTCPMESSAGETYPEINVALID, "unknown chunk type");
  }
  const std::uint32_t total = readUInt32(data + 4);
  // Without this lower bound the subtraction in parseChunk would wrap around, and a size of 0
  // would read as "header not complete yet".
  if (total < kChunkHeaderSize) throw DecodeError(UA_STATUSCODE_BADDECODINGERROR, "chunk shorter than its header");
  if (total > maxChunkSize) throw DecodeError(UA_STATUSCODE_BADTCPMESSAGETOOLARGE, "chunk larger than the buffer");
  return total;
}

// Needs a size that chunkSize has accepted: it reads the first four bytes and subtracts the header
// size without checking again.
Chunk parseChunk(const std::uint8_t* data, std::size_t size) {
  Chunk chunk{messageType(data), static_cast<char>(data[3]),
              std::string_view(reinterpret_cast<const char*>(data) + kChunkHeaderSize, size - kChunkHeaderSize)};
  return chunk;
}

std::string encodeHello(const TransportLimits& limits, std::string_view endpointUrl) {
  std::string out;
  Encoder e(out);
  chunkHeader(e, "HEL", 'F', 0);
  e.uint32(limits.protocolVersion);
  e.uint32(limits.receiveBufferSize);
  e.uint32(limits.sendBufferSize);
  e.uint32(limits.maxMessageSize);
  e.uint32(limits.maxChunkCount);
  e.string(endpointUrl);
  // The URL length varies, so the total is known only now. A 20-character URL gives 8 + 20 + 4 +
  // 20 = 52 bytes.
  e.patchUInt32(4, static_cast<std::uint32_t>(out.size()));
  return out;
}

TransportLimits decodeAcknowledge(std::string_view body) {
  Decoder d(body);
  TransportLimits limits;
  limits.protocolVersion = d.uint32();
  limits.receiveBufferSize = d.uint32();
  limits.sendBufferSize = d.uint32();
  limits.maxMessageSize = d.uint32();
  limits.maxChunkCount = d.uint32();
  // The other two limits are not tested here because 0 is a valid value for them, meaning no
  // limit.
  if (limits.receiveBufferSize < kMinBufferSize || limits.sendBufferSize < kMinBufferSize) {
    throw DecodeError(UA_STATUSCODE_BADDECODINGERROR, "acknowledged buffer size below the minimum");
  }
  return limits;
}

ErrorMessage decodeError(std::string_view body) {
  Decoder d(body);
  ErrorMessage error;
  error.status = d.statusCode();
  error.reason = std::string(d.stringView());
  return error;
}

std::string symmetricHeader(const char type[3], std::uint32_t channelId, std::uint32_t tokenId,
                            std::uint32_t sequenceNumber, std::uint32_t requestId, std::size_t bodySize) {
  std::string out;
  out.reserve(kChunkHeaderSize + kSymmetricHeadersSize);
  Encoder e(out);
  // A body of 100 bytes gives 8 + 16 + 100 = 124. Exactly bodySize bytes must follow the returned
  // header on the wire.
  chunkHeader(e, type, 'F', kChunkHeaderSize + kSymmetricHeadersSize + bodySize);
  e.uint32(channelId);
  e.uint32(tokenId);
  e.uint32(sequenceNumber);
  e.uint32(requestId);
  return out;
}

std::string openChannelHeader(std::uint32_t channelId, std::uint32_t sequenceNumber, std::uint32_t requestId,
                              std::size_t bodySize) {
  std::string out;
  Encoder e(out);
  chunkHeader(e, "OPN", 'F', 0);
  e.uint32(channelId);
  e.string(std::string_view(kSecurityPolicyNone));
  e.nullString();  // sender certificate
  e.nullString();  // receiver certificate thumbprint
  e.uint32(sequenceNumber);
  e.uint32(requestId);
  e.patchUInt32(4, static_cast<std::uint32_t>(out.size() + bodySize));
  return out;
}

// Every chunk repeats the channel headers, so they are stripped before the parts are joined under
// their request id. `message` is overwritten on each accepted chunk type, also when the result is
// false. A throw over a limit leaves the stored parts in place until reset().
bool MessageAssembler::add(const Chunk& chunk, ChannelMessage& message) {
  if (chunk.type != MessageType::Message && chunk.type != MessageType::OpenChannel &&
      chunk.type != MessageType::CloseChannel) {
    throw DecodeError(UA_STATUSCODE_BADTCPMESSAGETYPEINVALID, "not a secure channel message");
  }
  Decoder d(chunk.body);
  message = ChannelMessage{};
  message.type = chunk.type;
  message.channelId = d.uint32();
  if (chunk.type == MessageType::OpenChannel) {
    if (d.stringView() != kSecurityPolicyNone) {
      throw DecodeError(UA_STATUSCODE_BADDECODINGERROR, "open channel answer with a security policy other than None");
    }
    d.skipString();  // sender certificate
    d.skipString();  // receiver certificate thumbprint
  } else {
    d.uint32();  // token id
  }
  d.uint32();  // sequence number
  message.requestId = d.uint32();
  const std::string_view part(reinterpret_cast<const char*>(d.position()), d.remaining());

  if (chunk.chunkType == 'A') {
    // An abort may also arrive for a request with no stored parts; it is still reported. The byte
    // count must drop before the erase, which destroys the size it reads.
    if (auto it = partial_.find(message.requestId); it != partial_.end()) {
      assembling_ -= it->second.body.size();
      partial_.erase(it);
    }
    const ErrorMessage error = decodeError(part);
    // An abort that carries a status which is not bad must not pass for success, so it gets a bad
    // one.
    message.abortStatus = UA_StatusCode_isBad(error.status) ? error.status : UA_STATUSCODE_BADUNEXPECTEDERROR;
    return true;
  }

  auto it = partial_.find(message.requestId);
  // A message in one chunk is not copied: its body stays a view of the chunk's own buffer and
  // never counts towards assembling_.
  if (chunk.chunkType == 'F' && it == partial_.end()) {
    if (maxMessageSize_ != 0 && part.size() > maxMessageSize_) {
      throw DecodeError(UA_STATUSCODE_BADRESPONSETOOLARGE, "message larger than the limit");
    }
    message.body = part;
    return true;
  }

  if (it == partial_.end()) {
    // Only a new request id is tested, so chunks for the 16 messages already under way still get
    // through.
    if (partial_.size() >= kMaxPartialMessages) {
      throw DecodeError(UA_STATUSCODE_BADENCODINGLIMITSEXCEEDED, "too many interleaved messages");
    }
    it = partial_.emplace(message.requestId, Partial{}).first;
  }
  Partial& p = it->second;
  if (maxMessageSize_ != 0 && p.body.size() + part.size() > maxMessageSize_) {
    throw DecodeError(UA_STATUSCODE_BADRESPONSETOOLARGE, "message larger than the limit");
  }
  if (maxChunkCount_ != 0 && p.chunks + 1 > maxChunkCount_) {
    throw DecodeError(UA_STATUSCODE_BADENCODINGLIMITSEXCEEDED, "message of too many chunks");
  }
  // Subtracting avoids an overflowing sum, and cannot wrap because assembling_ never exceeds the
  // maximum. With a maximum of 1000 and 900 in use, a part of 100 fits and one of 101 is refused.
  if (part.size() > maxAssemblingBytes_ - assembling_) {
    throw DecodeError(UA_STATUSCODE_BADENCODINGLIMITSEXCEEDED,
                      "unfinished messages over " + std::to_string(maxAssemblingBytes_) + " bytes in all");
  }
  p.body.append(part);
  assembling_ += part.size();
  ++p.chunks;
  if (chunk.chunkType == 'C') return false;

  // Must come before the move, after which the size of p.body is unspecified. completed_ then
  // keeps the bytes alive once the entry is erased, until another multi-chunk message replaces
  // them.
  assembling_ -= p.body.size();
  completed_ = std::move(p.body);
  partial_.erase(it);
  message.body = completed_;
  return true;
}

}  // namespace vantor::corla::opcua::detail::wire
