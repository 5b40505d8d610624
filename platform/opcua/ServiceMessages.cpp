/*
 * Writes the parameters of service requests and reads responses, field by field in the fixed order
 * of the OPC UA binary encoding. Nothing on the wire names a field, so one left out or swapped
 * shifts whatever follows; unwanted response fields are therefore still read past. The number
 * given to a decoder's arrayLength is the least size an element can take on the wire. A response
 * is read by decodeResponsePrefix first, and its type id tells which body decoder comes next.
 */
#include "platform/opcua/ServiceMessages.hpp"

#include <cstdlib>

namespace vantor::corla::opcua::detail::wire {

namespace {

constexpr std::int32_t kSecurityModeNone = 1;
constexpr std::int32_t kApplicationTypeClient = 1;
constexpr std::int32_t kMonitoringModeReporting = 2;
constexpr std::int32_t kUserTokenAnonymous = 0;

// Numbers go out low byte first, so the read request's 631 (0x0277) becomes 01 00 77 02.
void typeId(Encoder& e, std::uint16_t id) {
  e.byte(0x01);  // four-byte node id, namespace 0
  e.byte(0x00);
  e.uint16(id);
}

void readValueId(Encoder& e, const UA_ReadValueId& id) {
  e.nodeId(id.nodeId);
  e.uint32(id.attributeId);
  e.string(id.indexRange);
  e.qualifiedName(id.dataEncoding);
}

// Skips the trailing diagnostic infos of a response.
void skipDiagnosticInfos(Decoder& d) {
  // A diagnostic info with no fields is a single mask byte, hence the minimum of 1.
  const std::size_t n = d.arrayLength(1);
  for (std::size_t i = 0; i < n; ++i) d.skipDiagnosticInfo();
}

void skipApplicationDescription(Decoder& d) {
  d.skipString();  // application URI
  d.skipString();  // product URI
  UaCpp<UA_LocalizedText> name;
  d.localizedText(name.get());
  d.int32();       // application type
  d.skipString();  // gateway server URI
  d.skipString();  // discovery profile URI
  const std::size_t urls = d.arrayLength(4);
  for (std::size_t i = 0; i < urls; ++i) d.skipString();
}

// The anonymous token policy of an endpoint, or empty.
std::string anonymousPolicyOf(Decoder& d) {
  d.skipString();  // endpoint URL
  skipApplicationDescription(d);
  d.skipString();  // server certificate
  const std::int32_t securityMode = d.int32();
  const std::string_view securityPolicy = d.stringView();
  std::string policyId;
  const bool unsecured = securityMode == kSecurityModeNone;
  // Five fields of at least four bytes make 20: four string lengths and the token type.
  const std::size_t tokens = d.arrayLength(20);
  for (std::size_t i = 0; i < tokens; ++i) {
    const std::string_view id = d.stringView();
    const std::int32_t tokenType = d.int32();
    d.skipString();  // issued token type
    d.skipString();  // issuer endpoint URL
    d.skipString();  // security policy URI
    // The first match wins, but the loop reads on, because the next endpoint starts after the last
    // token. Anonymous tokens of secured endpoints are passed over, since the channel is opened
    // with security mode none.
    if (unsecured && tokenType == kUserTokenAnonymous && policyId.empty()) policyId = std::string(id);
  }
  d.skipString();  // transport profile URI
  d.byte();        // security level
  (void)securityPolicy;
  return policyId;
}

}  // namespace

// The pairs in ServiceId keep this distance, as read does with 631 and 634. A service added with
// another distance would have its answers rejected as the wrong type.
std::uint16_t responseIdOf(std::uint16_t requestId) {
  // Each response's encoding id is three above its request's.
  return static_cast<std::uint16_t>(requestId + 3);
}

void encodeRequestPrefix(Encoder& e, std::uint16_t requestType, const RequestHeader& header) {
  typeId(e, requestType);
  if (header.authenticationToken) {
    e.nodeId(*header.authenticationToken);
  } else {
    // Two zero bytes are the null node id in its two-byte form, used while there is no session
    // token.
    e.byte(0x00);
    e.byte(0x00);
  }
  e.dateTime(UA_DateTime_now());
  e.uint32(header.requestHandle);
  e.uint32(0);     // return diagnostics
  e.nullString();  // audit entry id
  e.uint32(header.timeoutHintMs);
  e.emptyExtensionObject();
}

void encodeReadBody(Encoder& e, const UA_ReadValueId* ids, std::size_t count, TimestampsToReturn timestamps) {
  e.float64(0.0);  // max age: read the current value
  e.int32(static_cast<std::int32_t>(timestamps));
  e.arrayLength(count);
  for (std::size_t i = 0; i < count; ++i) readValueId(e, ids[i]);
}

void encodeWriteBody(Encoder& e, const UA_WriteValue* values, std::size_t count) {
  e.arrayLength(count);
  for (std::size_t i = 0; i < count; ++i) {
    e.nodeId(values[i].nodeId);
    e.uint32(values[i].attributeId);
    e.string(values[i].indexRange);
    e.dataValue(values[i].value);
  }
}

void encodeOpenSecureChannelBody(Encoder& e, bool renew, std::uint32_t requestedLifetimeMs) {
  e.uint32(0);  // client protocol version
  // 0 asks for a new channel, 1 for a new token on the existing one.
  e.int32(renew ? 1 : 0);
  e.int32(kSecurityModeNone);
  e.string(std::string_view());  // client nonce: empty without security
  e.uint32(requestedLifetimeMs);
}

void encodeCreateSessionBody(Encoder& e, std::string_view endpointUrl, std::string_view sessionName,
                             std::string_view clientNonce, double requestedTimeoutMs) {
  // Client description.
  e.string(std::string_view("urn:vantor:corla:opcua:client"));
  e.string(std::string_view("urn:vantor:corla"));
  e.byte(0x02);  // localized text: text only
  e.string(std::string_view("corla OPC UA client"));
  e.int32(kApplicationTypeClient);
  e.nullString();  // gateway server URI
  e.nullString();  // discovery profile URI
  // No discovery URLs; this empty array ends the client description.
  e.arrayLength(0);
  e.nullString();  // server URI
  e.string(endpointUrl);
  e.string(sessionName);
  e.string(clientNonce);
  e.nullString();  // client certificate
  e.float64(requestedTimeoutMs);
  e.uint32(0);  // max response message size: no limit beyond the transport's
}

void encodeActivateSessionBody(Encoder& e, std::string_view anonymousPolicyId) {
  e.nullString();    // client signature: algorithm
  e.nullString();    // client signature: signature
  e.arrayLength(0);  // client software certificates
  e.arrayLength(0);  // locale ids
  // User identity token: an anonymous token in an extension object.
  std::string token;
  // Encoded into its own buffer first, because the extension object states the body's length ahead
  // of its bytes. A nine-character policy id gives a 13-byte token: four for the length and nine
  // for the text.
  Encoder t(token);
  t.string(anonymousPolicyId);
  typeId(e, kAnonymousIdentityToken);
  // Marks the body as a byte string, which the next line writes with its length.
  e.byte(0x01);
  e.string(std::string_view(token));
  e.nullString();  // user token signature: algorithm
  e.nullString();  // user token signature: signature
}

void encodeCloseSessionBody(Encoder& e, bool deleteSubscriptions) { e.boolean(deleteSubscriptions); }

// The counts are in publishing intervals: with the defaults, 50 ms times 20 is a keep-alive after
// one second of silence, and 50 ms times 600 a lifetime of 30 seconds. The protocol wants the
// lifetime count to be at least three times the keep-alive count. Zero notifications per publish
// means no limit.
void encodeCreateSubscriptionBody(Encoder& e, const SubscriptionParameters& p) {
  e.float64(p.publishingIntervalMs);
  e.uint32(p.lifetimeCount);
  e.uint32(p.maxKeepAliveCount);
  e.uint32(p.maxNotificationsPerPublish);
  e.boolean(true);  // publishing enabled
  e.byte(p.priority);
}

void encodeCreateMonitoredItemsBody(Encoder& e, std::uint32_t subscriptionId,
                                    const std::vector<MonitoredItemRequest>& items) {
  e.uint32(subscriptionId);
  e.int32(static_cast<std::int32_t>(TimestampsToReturn::Both));
  e.arrayLength(items.size());
  for (const MonitoredItemRequest& item : items) {
    // Borrowed for the length of this call and dereferenced without a test, so it must not be
    // null.
    e.nodeId(*item.nodeId);
    e.uint32(UA_ATTRIBUTEID_VALUE);
    e.nullString();  // index range
    e.uint16(0);     // data encoding: default
    e.nullString();
    e.int32(kMonitoringModeReporting);
    // The server returns this handle with the item's values, and decodePublishResponse passes it
    // on; it must therefore be unique within the subscription for values to find their item.
    e.uint32(item.clientHandle);
    e.float64(item.samplingIntervalMs);
    e.emptyExtensionObject();  // no filter: report every change of the value
    e.uint32(item.queueSize);
    e.boolean(true);  // discard oldest
  }
}

void encodeDeleteMonitoredItemsBody(Encoder& e, std::uint32_t subscriptionId,
                                    const std::vector<std::uint32_t>& monitoredItemIds) {
  e.uint32(subscriptionId);
  e.arrayLength(monitoredItemIds.size());
  for (std::uint32_t id : monitoredItemIds) e.uint32(id);
}

// An empty list is valid and goes out as a zero count. An acknowledged sequence number lets the
// server discard the notification it kept for resending.
void encodePublishBody(Encoder& e, const std::vector<Acknowledgement>& acknowledgements) {
  e.arrayLength(acknowledgements.size());
  for (const Acknowledgement& a : acknowledgements) {
    e.uint32(a.subscriptionId);
    e.uint32(a.sequenceNumber);
  }
}

ResponsePrefix decodeResponsePrefix(Decoder& d) {
  ResponsePrefix prefix;
  UaCpp<UA_NodeId> type;
  d.nodeId(type.get());
  // Other node ids leave the type at 0, which matches no entry of ServiceId, so a foreign message
  // cannot pass for a known one.
  if (type->namespaceIndex == 0 && type->identifierType == UA_NODEIDTYPE_NUMERIC)
    prefix.typeId = type->identifier.numeric;
  prefix.header.timestamp = d.dateTime();
  prefix.header.requestHandle = d.uint32();
  prefix.header.serviceResult = d.statusCode();
  d.skipDiagnosticInfo();
  // The string table serves the diagnostic infos, which are not kept, so it is read past too. On
  // return the decoder stands at the first byte of the body.
  const std::size_t strings = d.arrayLength(4);
  for (std::size_t i = 0; i < strings; ++i) d.skipString();
  d.skipExtensionObject();
  return prefix;
}

namespace {

// The results and the trailing diagnostic infos of a read or write response.
template <class Response, class Element, class DecodeElement>
UaCpp<Response> decodeResults(Decoder& d, const UA_ResponseHeader& header, std::size_t minElementSize,
                              DecodeElement decodeElement) {
  // The wrapper owns what has been decoded so far, so a DecodeError thrown midway frees it.
  UaCpp<Response> response;
  response->responseHeader = header;
  const std::size_t n = d.arrayLength(minElementSize);
  if (n > 0) {
    // Announced to the decoder before the memory is taken, because elements can grow a lot: a data
    // value of one byte on the wire occupies a whole UA_DataValue here.
    d.allocate(n * sizeof(Element));
    // Zeroed, so elements not yet reached are valid empty values if decoding stops early. An empty
    // array skips this block and leaves results null with size 0.
    response->results = static_cast<Element*>(std::calloc(n, sizeof(Element)));
    if (!response->results) throw DecodeError(UA_STATUSCODE_BADOUTOFMEMORY, "out of memory");
    // Set before the loop, so that cleanup after a throw covers the elements already filled.
    response->resultsSize = n;
    for (std::size_t i = 0; i < n; ++i) decodeElement(d, response->results[i]);
  }
  skipDiagnosticInfos(d);
  return response;
}

}  // namespace

UaCpp<UA_ReadResponse> decodeReadResponse(Decoder& d, const UA_ResponseHeader& header) {
  // The minimum is 1 because a data value without any field is just its mask byte.
  return decodeResults<UA_ReadResponse, UA_DataValue>(d, header, 1,
                                                      [](Decoder& in, UA_DataValue& dv) { in.dataValue(&dv); });
}

UaCpp<UA_WriteResponse> decodeWriteResponse(Decoder& d, const UA_ResponseHeader& header) {
  return decodeResults<UA_WriteResponse, UA_StatusCode>(d, header, 4,
                                                        [](Decoder& in, UA_StatusCode& s) { s = in.statusCode(); });
}

ChannelToken decodeOpenSecureChannelResponse(Decoder& d) {
  ChannelToken token;
  d.uint32();  // server protocol version
  token.channelId = d.uint32();
  token.tokenId = d.uint32();
  d.dateTime();  // created at
  token.revisedLifetimeMs = d.uint32();
  d.skipString();  // server nonce
  return token;
}

SessionCreated decodeCreateSessionResponse(Decoder& d) {
  SessionCreated session;
  UaCpp<UA_NodeId> sessionId;
  d.nodeId(sessionId.get());
  d.nodeId(session.authenticationToken.get());
  session.revisedTimeoutMs = d.float64();
  d.skipString();  // server nonce
  d.skipString();  // server certificate
  const std::size_t endpoints = d.arrayLength(1);
  for (std::size_t i = 0; i < endpoints; ++i) {
    std::string policy = anonymousPolicyOf(d);
    // The first policy found is kept, yet the remaining endpoints must still be decoded to reach
    // the fields behind them.
    if (session.anonymousPolicyId.empty()) session.anonymousPolicyId = std::move(policy);
  }
  // Two byte strings per certificate, each with a four-byte length, make at least 8.
  const std::size_t certificates = d.arrayLength(8);
  for (std::size_t i = 0; i < certificates; ++i) {
    d.skipString();
    d.skipString();
  }
  d.skipString();  // server signature: algorithm
  d.skipString();  // server signature: signature
  // Zero means that the server states no limit.
  session.maxRequestMessageSize = d.uint32();
  return session;
}

// The server may change the requested interval and counts, so later timing has to use the values
// returned here.
SubscriptionCreated decodeCreateSubscriptionResponse(Decoder& d) {
  SubscriptionCreated created;
  created.subscriptionId = d.uint32();
  created.revisedPublishingIntervalMs = d.float64();
  created.revisedLifetimeCount = d.uint32();
  created.revisedMaxKeepAliveCount = d.uint32();
  return created;
}

std::vector<MonitoredItemCreated> decodeCreateMonitoredItemsResponse(Decoder& d) {
  // The minimum of 23 is 4 for the status, 4 for the id, 8 for the interval, 4 for the queue size
  // and 3 for an empty extension object.
  const std::size_t n = d.arrayLength(23);
  std::vector<MonitoredItemCreated> results(n);
  for (std::size_t i = 0; i < n; ++i) {
    // Items succeed or fail one by one. Results come in the order of the request, which is how a
    // caller pairs an id with its item.
    results[i].status = d.statusCode();
    results[i].monitoredItemId = d.uint32();
    d.float64();  // revised sampling interval
    d.uint32();   // revised queue size
    d.skipExtensionObject();
  }
  skipDiagnosticInfos(d);
  return results;
}

PublishResult decodePublishResponse(Decoder& d) {
  PublishResult result;
  result.subscriptionId = d.uint32();
  const std::size_t available = d.arrayLength(4);
  // The sequence numbers the server still holds for resending are read past.
  for (std::size_t i = 0; i < available; ++i) d.uint32();
  d.boolean();  // more notifications: the next publish request collects them
  result.sequenceNumber = d.uint32();
  d.dateTime();  // publish time
  const std::size_t notifications = d.arrayLength(3);
  // An empty array is a keep-alive. Its sequence number is the one the next notification will
  // carry, so it must not be acknowledged.
  result.hasNotifications = notifications > 0;
  for (std::size_t i = 0; i < notifications; ++i) {
    const Decoder::ExtensionObject object = d.extensionObject();
    // Encoding 1 is a binary body; objects with no body or an XML one are skipped. The object has
    // been read whole, so d already stands at the next one.
    if (object.encoding != 1) continue;
    Decoder body(object.body, d);
    if (object.typeId == kDataChangeNotification) {
      // A four-byte client handle and the mask byte of a data value make at least 5.
      const std::size_t items = body.arrayLength(5);
      // Added to the present size, because one message may hold several data change notifications.
      result.dataChanges.reserve(result.dataChanges.size() + items);
      body.allocate(items * (sizeof(ItemNotification) + sizeof(UA_DataValue)));
      for (std::size_t k = 0; k < items; ++k) {
        ItemNotification notification;
        notification.clientHandle = body.uint32();
        body.dataValue(notification.value.get());
        result.dataChanges.push_back(std::move(notification));
      }
      skipDiagnosticInfos(body);
    } else if (object.typeId == kStatusChangeNotification) {
      // If a message holds several status changes, the last one stays.
      result.subscriptionStatus = body.statusCode();
    }
    // Other notifications (events) are not asked for and are skipped.
  }
  // Results of the acknowledgements sent with the publish request: read past, so a refused
  // acknowledgement goes unreported.
  const std::size_t results = d.arrayLength(4);
  for (std::size_t i = 0; i < results; ++i) d.statusCode();
  skipDiagnosticInfos(d);
  return result;
}

}  // namespace vantor::corla::opcua::detail::wire
