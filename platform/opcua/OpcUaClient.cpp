/*
 * Encodes read and write requests, hands them to a shared ClientCore and turns the outcomes into
 * futures; monitoring and connection callbacks are passed straight to the core. A call encodes on
 * the caller's thread and submits a request whose completion lambda decodes the answer and fulfils
 * the promise. Encode and decode errors arrive as the service result of the response header, so a
 * caller has to check that before using the results.
 */
#include "vantor/corla/opcua/OpcUaClient.hpp"

#include "platform/opcua/ClientCore.hpp"

namespace vantor::corla::opcua::detail {

namespace {

// The response of a read or write: decoded from the server's answer, or standing for the failure.
template <class Response, class Decode>
UaCpp<Response> responseOf(Outcome& outcome, std::uint16_t expectedType, Decode decode) {
  UaCpp<Response> response;
  const UA_StatusCode status = outcome.status(expectedType);
  // The answer's header is kept even when its body cannot be used, so its timestamp and request
  // handle still reach the caller.
  if (outcome.answer) response->responseHeader = outcome.answer->header;
  if (outcome.answer && outcome.answer->typeId == expectedType) {
    try {
      return decode(*outcome.body, outcome.answer->header);
    } catch (const wire::DecodeError& e) {
      response = UaCpp<Response>();
      response->responseHeader = outcome.answer->header;
      // Replaces the server's own result, which may be good: a body that fails to decode must not
      // look like an empty success.
      response->responseHeader.serviceResult = e.status();
      return response;
    }
  }
  // Reached without an answer, or with one of another type such as a service fault; the outcome's
  // status then stands for the failure.
  response->responseHeader.serviceResult = status;
  return response;
}

// An already completed future, for a request that failed before anything was submitted.
template <class Response>
future<UaCpp<Response>> failed(UA_StatusCode status) {
  UaCpp<Response> response;
  response->responseHeader.serviceResult = status;
  return boost::make_ready_future(std::move(response));
}

}  // namespace

OpcUaClient::OpcUaClient(const std::string& endpoint, const OpcUaClientOptions& options)
    : endpoint_(endpoint), core_(std::make_shared<ClientCore>(endpoint, options)) {
  core_->start();
}

// Leaves core_ null, which is why close, isConnected and the destructor test it first.
OpcUaClient::OpcUaClient(const std::string& endpoint, Detached) : endpoint_(endpoint) {}

OpcUaClient::~OpcUaClient() {
  // After close() this is a second shutdown, so the core has to accept repeated calls.
  if (core_) core_->shutdown();
}

void OpcUaClient::close() {
  if (core_) core_->shutdown();
}

bool OpcUaClient::isConnected() const { return core_ && core_->isConnected(); }

// Encodes the request on the caller's thread and hands it to the network thread.
template <class Response, class Encode, class Decode>
future<UaCpp<Response>> OpcUaClient::call(std::uint16_t requestType, Deadline deadline, Encode encode, Decode decode) {
  std::string body;
  try {
    wire::Encoder e(body);
    encode(e);
  } catch (const wire::EncodeError& e) {
    return failed<Response>(e.status());
  }
  boost::promise<UaCpp<Response>> promise;
  // Taken before the promise moves into the completion lambda below, after which the local promise
  // has no shared state left.
  auto result = promise.get_future();
  const std::uint16_t responseType = wire::responseIdOf(requestType);
  auto request = makeRequest(requestType, std::move(body), core_->effectiveDeadline(deadline), true,
                             [promise = std::move(promise), responseType, decode](Outcome& outcome) mutable {
                               promise.set_value(responseOf<Response>(outcome, responseType, decode));
                             });
  // A caller that does not wait leaves the time-out to the client.
  if (deadline > std::chrono::steady_clock::now()) request->callerDeadline = deadline;
  core_->submit(std::move(request));
  return result;
}

future<UaCpp<UA_ReadResponse>> OpcUaClient::readValuesAsync(const UA_ReadValueId* ids, std::size_t count,
                                                            Deadline deadline) {
  // Capturing ids by reference is enough, because call runs the encoder before it returns; the
  // caller may release them while the read is in flight.
  return call<UA_ReadResponse>(
      wire::kReadRequest, deadline,
      [&](wire::Encoder& e) { wire::encodeReadBody(e, ids, count, wire::TimestampsToReturn::Both); },
      wire::decodeReadResponse);
}

future<UaCpp<UA_WriteResponse>> OpcUaClient::writeValuesAsync(const UA_WriteValue* values, std::size_t count,
                                                              Deadline deadline) {
  return call<UA_WriteResponse>(
      wire::kWriteRequest, deadline, [&](wire::Encoder& e) { wire::encodeWriteBody(e, values, count); },
      wire::decodeWriteResponse);
}

// The ids share the node ids' memory, so nodeIds must outlive the result, and clearing an id would
// free a string identifier it does not own.
std::vector<UA_ReadValueId> OpcUaClient::makeReadValueIds(const std::vector<NodeIdPtr>& nodeIds) const {
  std::vector<UA_ReadValueId> ids(nodeIds.size());
  for (std::size_t i = 0; i < nodeIds.size(); ++i) {
    UA_ReadValueId_init(&ids[i]);
    ids[i].nodeId = **nodeIds[i];  // borrowed: the read-value id does not own it
    ids[i].attributeId = UA_ATTRIBUTEID_VALUE;
  }
  return ids;
}

OpcUaClient::MonitoredItemHandle OpcUaClient::monitor(const UA_NodeId& nodeId, double samplingIntervalMs,
                                                      DataChangeCallback callback) {
  return core_->monitor(nodeId, samplingIntervalMs, std::move(callback));
}

OpcUaClient::ConnectionHandle OpcUaClient::addConnectionCallback(ConnectionCallback callback) {
  return core_->addConnectionCallback(std::move(callback));
}

}  // namespace vantor::corla::opcua::detail
