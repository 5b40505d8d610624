// Whole messages from an OPC UA server, as the client reads them from its connection: the input is
// the byte stream the server sends, cut into chunks, joined into messages across chunks and
// decoded as the client does: Acknowledge and Error on their own, every secure-channel message by
// its response prefix and then by the response its type id names (with the timestamps a read
// result yields).

#include <cstddef>
#include <cstdint>

#include "Quiet.hpp"
#include "platform/opcua/BinaryCodec.hpp"
#include "platform/opcua/ServiceMessages.hpp"
#include "platform/opcua/TcpMessages.hpp"
#include "vantor/corla/opcua/DataValues.hpp"

namespace {

namespace wire = vantor::corla::opcua::detail::wire;

// The client's receive buffer and message limits.
constexpr std::uint32_t kReceiveBufferSize = 65536;
constexpr std::uint32_t kMaxMessageSize = 16 * 1024 * 1024;
constexpr std::size_t kMaxAssemblingBytes = 2 * std::size_t{kMaxMessageSize};

void handleResponse(const wire::ChannelMessage& message) {
  wire::Decoder d(message.body);
  const wire::ResponsePrefix answer = wire::decodeResponsePrefix(d);
  switch (answer.typeId) {
    case wire::kOpenSecureChannelResponse:
      (void)wire::decodeOpenSecureChannelResponse(d);
      return;
    case wire::kCreateSessionResponse:
      (void)wire::decodeCreateSessionResponse(d);
      return;
    case wire::kReadResponse: {
      const auto read = wire::decodeReadResponse(d, answer.header);
      (void)vantor::corla::opcua::detail::maxDataTimestamp(*read.get());
      return;
    }
    case wire::kWriteResponse:
      (void)wire::decodeWriteResponse(d, answer.header);
      return;
    case wire::kCreateSubscriptionResponse:
      (void)wire::decodeCreateSubscriptionResponse(d);
      return;
    case wire::kCreateMonitoredItemsResponse:
      (void)wire::decodeCreateMonitoredItemsResponse(d);
      return;
    case wire::kPublishResponse:
      (void)wire::decodePublishResponse(d);
      return;
    default:
      return;  // the header is all the client reads of the others
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quietLogs();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  wire::MessageAssembler assembler(kMaxMessageSize, 0, kMaxAssemblingBytes);
  std::size_t at = 0;
  try {
    for (;;) {
      const std::size_t chunkSize = wire::chunkSize(data + at, size - at, kReceiveBufferSize);
      if (chunkSize == 0 || chunkSize > size - at) break;
      const wire::Chunk chunk = wire::parseChunk(data + at, chunkSize);
      at += chunkSize;
      switch (chunk.type) {
        case wire::MessageType::Acknowledge:
          (void)wire::decodeAcknowledge(chunk.body);
          continue;
        case wire::MessageType::Error:
          (void)wire::decodeError(chunk.body);
          continue;
        case wire::MessageType::Hello:
        case wire::MessageType::CloseChannel:
          return 0;  // the client drops the connection
        default:
          break;
      }
      wire::ChannelMessage message;
      if (!assembler.add(chunk, message) || message.abortStatus != UA_STATUSCODE_GOOD) continue;
      try {
        handleResponse(message);
      } catch (const wire::DecodeError&) {
        // the request fails; the connection stays
      }
    }
  } catch (const wire::DecodeError&) {
    // the client drops the connection
  }
  return 0;
}
