#pragma once
// The service requests the client sends and the responses it reads.
//
// A request is written in two parts: its parameters (the body, which the caller encodes on its
// own thread) and, when it is sent, the type id and request header (which carry the session's
// token and the request handle of the connection it goes out on).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/opcua/BinaryCodec.hpp"
#include "vantor/corla/opcua/UaCpp.hpp"

namespace vantor::corla::opcua::detail::wire {

// Binary encoding ids of the messages.
enum ServiceId : std::uint16_t {
  kAnonymousIdentityToken = 321,
  kServiceFault = 397,
  kOpenSecureChannelRequest = 446,
  kOpenSecureChannelResponse = 449,
  kCloseSecureChannelRequest = 452,
  kCreateSessionRequest = 461,
  kCreateSessionResponse = 464,
  kActivateSessionRequest = 467,
  kActivateSessionResponse = 470,
  kCloseSessionRequest = 473,
  kCloseSessionResponse = 476,
  kReadRequest = 631,
  kReadResponse = 634,
  kWriteRequest = 673,
  kWriteResponse = 676,
  kCreateMonitoredItemsRequest = 751,
  kCreateMonitoredItemsResponse = 754,
  kDeleteMonitoredItemsRequest = 781,
  kDeleteMonitoredItemsResponse = 784,
  kCreateSubscriptionRequest = 787,
  kCreateSubscriptionResponse = 790,
  kDataChangeNotification = 811,
  kStatusChangeNotification = 820,
  kPublishRequest = 826,
  kPublishResponse = 829,
};

// The request the response to which has this encoding id.
std::uint16_t responseIdOf(std::uint16_t requestId);

// ---- requests ---------------------------------------------------------------------------------

struct RequestHeader {
  const UA_NodeId* authenticationToken = nullptr;  // null: the null node id
  std::uint32_t requestHandle = 0;
  std::uint32_t timeoutHintMs = 0;
};

// Type id and request header, which precede a request's body.
void encodeRequestPrefix(Encoder& e, std::uint16_t requestType, const RequestHeader& header);

enum class TimestampsToReturn : std::int32_t { Source = 0, Server = 1, Both = 2, Neither = 3 };

void encodeReadBody(Encoder& e, const UA_ReadValueId* ids, std::size_t count, TimestampsToReturn timestamps);
void encodeWriteBody(Encoder& e, const UA_WriteValue* values, std::size_t count);
void encodeOpenSecureChannelBody(Encoder& e, bool renew, std::uint32_t requestedLifetimeMs);
void encodeCreateSessionBody(Encoder& e, std::string_view endpointUrl, std::string_view sessionName,
                             std::string_view clientNonce, double requestedTimeoutMs);
void encodeActivateSessionBody(Encoder& e, std::string_view anonymousPolicyId);
void encodeCloseSessionBody(Encoder& e, bool deleteSubscriptions);

struct SubscriptionParameters {
  double publishingIntervalMs = 50;
  std::uint32_t lifetimeCount = 600;
  std::uint32_t maxKeepAliveCount = 20;
  std::uint32_t maxNotificationsPerPublish = 0;
  std::uint8_t priority = 0;
};
void encodeCreateSubscriptionBody(Encoder& e, const SubscriptionParameters& parameters);

struct MonitoredItemRequest {
  const UA_NodeId* nodeId;
  std::uint32_t clientHandle;
  double samplingIntervalMs;
  std::uint32_t queueSize;
};
void encodeCreateMonitoredItemsBody(Encoder& e, std::uint32_t subscriptionId,
                                    const std::vector<MonitoredItemRequest>& items);
void encodeDeleteMonitoredItemsBody(Encoder& e, std::uint32_t subscriptionId,
                                    const std::vector<std::uint32_t>& monitoredItemIds);

struct Acknowledgement {
  std::uint32_t subscriptionId;
  std::uint32_t sequenceNumber;
};
void encodePublishBody(Encoder& e, const std::vector<Acknowledgement>& acknowledgements);

// ---- responses --------------------------------------------------------------------------------

// The type id of a service message (0 when it is not a numeric id of namespace 0) and its header.
struct ResponsePrefix {
  std::uint32_t typeId = 0;
  UA_ResponseHeader header{};
};
// For a ServiceFault the header is all there is.
ResponsePrefix decodeResponsePrefix(Decoder& d);

UaCpp<UA_ReadResponse> decodeReadResponse(Decoder& d, const UA_ResponseHeader& header);
UaCpp<UA_WriteResponse> decodeWriteResponse(Decoder& d, const UA_ResponseHeader& header);

struct ChannelToken {
  std::uint32_t channelId = 0;
  std::uint32_t tokenId = 0;
  std::uint32_t revisedLifetimeMs = 0;
};
ChannelToken decodeOpenSecureChannelResponse(Decoder& d);

struct SessionCreated {
  UaCpp<UA_NodeId> authenticationToken;
  double revisedTimeoutMs = 0;
  std::uint32_t maxRequestMessageSize = 0;
  std::string anonymousPolicyId;  // of an endpoint without security; empty when none offers one
};
SessionCreated decodeCreateSessionResponse(Decoder& d);

struct SubscriptionCreated {
  std::uint32_t subscriptionId = 0;
  double revisedPublishingIntervalMs = 0;
  std::uint32_t revisedLifetimeCount = 0;
  std::uint32_t revisedMaxKeepAliveCount = 0;
};
SubscriptionCreated decodeCreateSubscriptionResponse(Decoder& d);

struct MonitoredItemCreated {
  UA_StatusCode status = UA_STATUSCODE_GOOD;
  std::uint32_t monitoredItemId = 0;
};
std::vector<MonitoredItemCreated> decodeCreateMonitoredItemsResponse(Decoder& d);

struct ItemNotification {
  std::uint32_t clientHandle = 0;
  UaCpp<UA_DataValue> value;
};
struct PublishResult {
  std::uint32_t subscriptionId = 0;
  std::uint32_t sequenceNumber = 0;
  bool hasNotifications = false;  // false: a keep-alive
  std::vector<ItemNotification> dataChanges;
  UA_StatusCode subscriptionStatus = UA_STATUSCODE_GOOD;  // from a status change notification
};
PublishResult decodePublishResponse(Decoder& d);

}  // namespace vantor::corla::opcua::detail::wire
