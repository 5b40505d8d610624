#pragma once
// A client of one OPC UA server endpoint over the binary protocol (UA-TCP, secure channel with
// security policy None, anonymous session).
//
// The client connects in the background as soon as it is made and reconnects with a growing pause
// after it loses the server, re-creating its subscription and monitored items. It runs two threads
// of its own: the network thread, which completes the futures of reads and writes, and the
// callback thread, which calls monitored-item and connection callbacks. Neither runs the I/O
// context of the transport object. A callback may wait for a read or write of the same client; a
// continuation attached to a future with boost::launch::sync runs on the network thread and must
// not.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "vantor/corla/future.hpp"
#include "vantor/corla/opcua/NotificationQueue.hpp"
#include "vantor/corla/opcua/UaCpp.hpp"
#include "vantor/corla/opcua/UriHelper.hpp"

namespace vantor::corla::opcua::detail {

class ClientCore;

struct OpcUaClientOptions {
  // Time to connect and open a session; a longer attempt is abandoned and retried.
  std::chrono::milliseconds connectTimeout{5000};
  // Requested life of a secure channel token; the client renews the token at 75 % of the life the
  // server grants.
  std::chrono::milliseconds channelLifetime{600000};
  std::chrono::milliseconds sessionTimeout{60000};
  // After this long without an answer from the server the client sends a keep-alive read; when that
  // goes unanswered for as long again, the connection counts as lost.
  std::chrono::milliseconds keepAliveInterval{5000};
  // Pause before the first reconnection attempt, doubled after each failure up to the maximum.
  std::chrono::milliseconds reconnectMinDelay{100};
  std::chrono::milliseconds reconnectMaxDelay{5000};
  // Life of a request whose deadline had already passed when it was made (a write whose outcome
  // nobody waits for): it is sent and forgotten after this long.
  std::chrono::milliseconds detachedRequestTimeout{10000};
  // A request is given up this long after its caller's deadline, so that a caller waiting until the
  // deadline sees its own time-out rather than the client's BadTimeout answer.
  std::chrono::milliseconds expiryGrace{250};
  // Publishing interval of the client's subscription. With its keep-alive count of 20, the server
  // answers at least once a second; a subscription silent for longer than that and a second (for
  // the intervals the server revised: their keep-alive period and a margin) counts as a lost
  // connection.
  std::chrono::milliseconds publishingInterval{50};
  // Data changes waiting for the callback thread beyond which the client asks the server for no
  // more until the callbacks catch up; the server meanwhile keeps the latest values of each item
  // (its queue of 16), marking dropped ones with the overflow bit.
  std::size_t maxCallbackBacklog = 4096;
};

class OpcUaClient {
 public:
  using DataChangeCallback = std::function<void(const UA_DataValue&)>;
  using ConnectionCallback = std::function<void(bool connected)>;
  using MonitoredItemHandle = NotificationQueue<DataChangeCallback>::Handle;
  using ConnectionHandle = NotificationQueue<ConnectionCallback>::Handle;
  using Deadline = std::chrono::steady_clock::time_point;

  // `endpoint`: "opc.tcp://host:port/path".
  explicit OpcUaClient(const std::string& endpoint, const OpcUaClientOptions& options = {});
  // Closes the session and the channel (waits up to about a second for the server).
  virtual ~OpcUaClient();
  OpcUaClient(const OpcUaClient&) = delete;
  OpcUaClient& operator=(const OpcUaClient&) = delete;

  const std::string& getEndpoint() const { return endpoint_; }
  bool isConnected() const;

  // Reads the Value attribute of `count` nodes. The request is encoded before the call returns, so
  // `ids` may go right after. The future completes on the network thread with the response; a
  // failure is a response whose service result is bad: BadTimeout when no answer came by the
  // deadline (answered a little after it; see OpcUaClientOptions::expiryGrace), BadConnectionClosed when the connection
  // was lost after the request went out, BadShutdown after close, BadDecodingError for a response that does not decode,
  // or the server's own fault. A request made while the client is not connected waits for the connection until its
  // deadline.
  virtual future<UaCpp<UA_ReadResponse>> readValuesAsync(const UA_ReadValueId* ids, std::size_t count,
                                                         Deadline deadline);

  // Writes `count` values, as readValuesAsync reads them; the values may go when the call returns.
  virtual future<UaCpp<UA_WriteResponse>> writeValuesAsync(const UA_WriteValue* values, std::size_t count,
                                                           Deadline deadline);

  // Read-value ids of the Value attribute of the nodes, in order. They borrow the node ids (nothing
  // to clear), so the node ids must outlive them.
  std::vector<UA_ReadValueId> makeReadValueIds(const std::vector<NodeIdPtr>& nodeIds) const;

  // Calls `callback` on the callback thread with each change of the node's value (the first call
  // brings the current value) until the handle is destroyed, across reconnections. A negative
  // sampling interval counts as 0 (as fast as the server samples). When the server refuses the
  // monitored item (an unknown node, say), the callback gets a data value without a value whose
  // status is the refusal, and the item is tried again only after a reconnection.
  virtual MonitoredItemHandle monitor(const UA_NodeId& nodeId, double samplingIntervalMs, DataChangeCallback callback);

  // Calls `callback` on the callback thread with true when a session is established and with false
  // when an established session is lost, until the handle is destroyed.
  virtual ConnectionHandle addConnectionCallback(ConnectionCallback callback);

  // Closes the session and the channel; later requests fail with BadShutdown. Idempotent.
  void close();

 protected:
  // A client that never connects, for test doubles that override the operations above.
  struct Detached {};
  OpcUaClient(const std::string& endpoint, Detached);

 private:
  template <class Response, class Encode, class Decode>
  future<UaCpp<Response>> call(std::uint16_t requestType, Deadline deadline, Encode encode, Decode decode);

  std::string endpoint_;
  std::shared_ptr<ClientCore> core_;
};

}  // namespace vantor::corla::opcua::detail
