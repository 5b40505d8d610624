#pragma once
// The test server's Int32 node ("ns=1;s=Int32") as the client tests use it: a write of one value,
// and the values that a monitored item of it delivers.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

#include "vantor/corla/opcua/OpcUaClient.hpp"

namespace opcua_test {

inline vantor::corla::opcua::detail::UaCpp<UA_NodeId> int32Node() {
  return vantor::corla::opcua::detail::UaCpp<UA_NodeId>(vantor::corla::opcua::detail::parseNodeId("ns=1;s=Int32"));
}

// Writes `value` to the node; the service result, or the write's own status when that is good.
inline UA_StatusCode writeInt32(vantor::corla::opcua::detail::OpcUaClient& client, UA_Int32 value) {
  const auto node = int32Node();
  UA_WriteValue write;
  UA_WriteValue_init(&write);
  write.nodeId = *node;
  write.attributeId = UA_ATTRIBUTEID_VALUE;
  UA_Variant_setScalar(&write.value.value, &value, &UA_TYPES[UA_TYPES_INT32]);
  write.value.hasValue = true;
  auto f = client.writeValuesAsync(&write, 1, std::chrono::steady_clock::now() + std::chrono::seconds(10));
  if (f.wait_for(boost::chrono::seconds(12)) != boost::future_status::ready) return UA_STATUSCODE_BADTIMEOUT;
  const auto response = f.get();
  if (UA_StatusCode_isBad(response->responseHeader.serviceResult)) return response->responseHeader.serviceResult;
  return response->resultsSize == 1 ? response->results[0] : UA_STATUSCODE_BADUNEXPECTEDERROR;
}

// The last Int32 value a monitored item delivered; a test waits for the one it wrote.
class Int32Values {
 public:
  void add(const UA_DataValue& dv) {
    if (!UA_Variant_hasScalarType(&dv.value, &UA_TYPES[UA_TYPES_INT32])) return;
    std::lock_guard<std::mutex> lock(mutex_);
    last_ = *static_cast<UA_Int32*>(dv.value.data);
    changed_.notify_all();
  }
  bool waitFor(UA_Int32 value, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return last_ == value; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<UA_Int32> last_;
};

}  // namespace opcua_test
