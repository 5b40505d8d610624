#pragma once
// The connection protocol over TCP: message chunks, Hello/Acknowledge/Error, the headers of a
// secure channel without security (policy None), and the assembly of multi-chunk messages.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "platform/opcua/BinaryCodec.hpp"

namespace vantor::corla::opcua::detail::wire {

constexpr std::size_t kChunkHeaderSize = 8;        // message type (3), chunk type (1), size (4)
constexpr std::size_t kSymmetricHeadersSize = 16;  // channel id, token id, sequence number, request id
constexpr std::uint32_t kMinBufferSize = 8192;
constexpr char kSecurityPolicyNone[] = "http://opcfoundation.org/UA/SecurityPolicy#None";

// Buffer sizes and limits one side announces in Hello or Acknowledge.
struct TransportLimits {
  std::uint32_t protocolVersion = 0;
  std::uint32_t receiveBufferSize = 0;
  std::uint32_t sendBufferSize = 0;
  std::uint32_t maxMessageSize = 0;  // 0: no limit
  std::uint32_t maxChunkCount = 0;   // 0: no limit
};

enum class MessageType { Hello, Acknowledge, Error, OpenChannel, CloseChannel, Message };

struct Chunk {
  MessageType type;
  char chunkType;         // 'F' final, 'C' more chunks follow, 'A' abort
  std::string_view body;  // after the chunk header
};

// The size of the chunk at the start of `data`, or 0 when its header is not complete yet. Raises
// DecodeError for an unknown message type or chunk type and for a size outside
// [kChunkHeaderSize, maxChunkSize].
std::size_t chunkSize(const std::uint8_t* data, std::size_t size, std::uint32_t maxChunkSize);

// One complete chunk (chunkSize bytes).
Chunk parseChunk(const std::uint8_t* data, std::size_t size);

std::string encodeHello(const TransportLimits& limits, std::string_view endpointUrl);
TransportLimits decodeAcknowledge(std::string_view body);

struct ErrorMessage {
  UA_StatusCode status;
  std::string reason;
};
ErrorMessage decodeError(std::string_view body);

// The header of a single-chunk MSG or CLO message whose service body (bodySize bytes) follows.
std::string symmetricHeader(const char type[3], std::uint32_t channelId, std::uint32_t tokenId,
                            std::uint32_t sequenceNumber, std::uint32_t requestId, std::size_t bodySize);

// The header of a single-chunk OPN message with security policy None.
std::string openChannelHeader(std::uint32_t channelId, std::uint32_t sequenceNumber, std::uint32_t requestId,
                              std::size_t bodySize);

// A whole received message of the secure channel.
struct ChannelMessage {
  MessageType type;
  std::uint32_t channelId = 0;
  std::uint32_t requestId = 0;
  UA_StatusCode abortStatus = UA_STATUSCODE_GOOD;  // set when the sender aborted the message
  std::string_view body;                           // the service message: type id, then the response
};

// Joins the chunks of OPN and MSG messages. A view it returns is valid until the next call.
class MessageAssembler {
 public:
  // `maxAssemblingBytes` bounds the bodies of all unfinished messages together, which may be
  // interleaved.
  MessageAssembler(std::uint32_t maxMessageSize, std::uint32_t maxChunkCount, std::size_t maxAssemblingBytes)
      : maxMessageSize_(maxMessageSize), maxChunkCount_(maxChunkCount), maxAssemblingBytes_(maxAssemblingBytes) {}

  // Returns true and fills `message` when `chunk` completes a message (or aborts one). Raises
  // DecodeError for malformed headers and for messages over the limits.
  bool add(const Chunk& chunk, ChannelMessage& message);

  void reset() {
    partial_.clear();
    assembling_ = 0;
  }

 private:
  struct Partial {
    std::string body;
    std::uint32_t chunks = 0;
  };
  std::uint32_t maxMessageSize_;
  std::uint32_t maxChunkCount_;
  std::size_t maxAssemblingBytes_;
  std::map<std::uint32_t, Partial> partial_;
  std::size_t assembling_ = 0;  // bytes in partial_
  std::string completed_;
};

}  // namespace vantor::corla::opcua::detail::wire
