#pragma once
// A test double of the OPC UA client for what a real server cannot be made to do: answers with the
// wrong number of results, answers held back, values without source timestamps, notifications and
// connection changes on demand. The transport object below hands it out for every endpoint.

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "vantor/corla/opcua/OpcUaCorla.hpp"

namespace opcua_binding_test {

using namespace vantor::corla::opcua::detail;

class FakeClient : public OpcUaClient {
 public:
  using ReadAnswer = std::function<UaCpp<UA_ReadResponse>(std::size_t count)>;

  FakeClient() : OpcUaClient("opc.tcp://fake:1/", Detached{}) {}

  // Each read is answered at once by `answer` (given the number of nodes read).
  void answerReads(ReadAnswer answer) {
    std::lock_guard<std::mutex> lock(mutex_);
    readAnswer_ = std::move(answer);
  }
  int reads() const { return reads_; }
  std::chrono::milliseconds lastReadTimeout() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lastReadTimeout_;
  }

  // The promise of the next write; the write stays unanswered until the test answers it.
  std::shared_ptr<vantor::corla::promise<UaCpp<UA_WriteResponse>>> takeWrite() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lastWrite_;
  }

  void notify(std::size_t item, const UA_DataValue& value) {
    auto entries = items_.entries();
    if (item < entries.size()) entries[item]->invoke(value);
  }
  // Every monitored item changes at once, as fast as one loop can tell them: a burst.
  void notifyAll(const UA_DataValue& value) {
    for (const auto& entry : items_.entries()) entry->invoke(value);
  }
  std::size_t monitoredItems() { return items_.entries().size(); }
  void setConnected(bool connected) { connections_.notifyAll(connected); }

  vantor::corla::future<UaCpp<UA_ReadResponse>> readValuesAsync(const UA_ReadValueId*, std::size_t count,
                                                                Deadline deadline) override {
    ReadAnswer answer;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      answer = readAnswer_;
      lastReadTimeout_ =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    }
    ++reads_;
    return boost::make_ready_future(answer(count));
  }

  vantor::corla::future<UaCpp<UA_WriteResponse>> writeValuesAsync(const UA_WriteValue*, std::size_t,
                                                                  Deadline) override {
    auto promise = std::make_shared<vantor::corla::promise<UaCpp<UA_WriteResponse>>>();
    std::lock_guard<std::mutex> lock(mutex_);
    lastWrite_ = promise;
    return promise->get_future();
  }

  MonitoredItemHandle monitor(const UA_NodeId&, double, DataChangeCallback callback) override {
    return items_.add(std::move(callback));
  }
  ConnectionHandle addConnectionCallback(ConnectionCallback callback) override {
    return connections_.add(std::move(callback));
  }

 private:
  mutable std::mutex mutex_;
  ReadAnswer readAnswer_ = [](std::size_t) { return UaCpp<UA_ReadResponse>(); };
  std::chrono::milliseconds lastReadTimeout_{0};
  std::atomic<int> reads_{0};
  std::shared_ptr<vantor::corla::promise<UaCpp<UA_WriteResponse>>> lastWrite_;
  NotificationQueue<DataChangeCallback> items_;
  NotificationQueue<ConnectionCallback> connections_;
};

class FakeCorla : public OpcUaCorla {
 public:
  std::shared_ptr<OpcUaClient> getClient(const std::string&, const Properties&) override { return client; }
  const std::shared_ptr<FakeClient> client = std::make_shared<FakeClient>();
};

// A read answer of `count` Int32 values `value`, stamped `sourceTimestamp` (UA date-time; 0: none).
inline UaCpp<UA_ReadResponse> int32Answer(std::size_t count, UA_Int32 value, UA_DateTime sourceTimestamp) {
  UaCpp<UA_ReadResponse> response;
  response->results = static_cast<UA_DataValue*>(std::calloc(count, sizeof(UA_DataValue)));
  response->resultsSize = count;
  for (std::size_t i = 0; i < count; ++i) {
    UA_DataValue_init(&response->results[i]);
    UA_Variant_setScalarCopy(&response->results[i].value, &value, &UA_TYPES[UA_TYPES_INT32]);
    response->results[i].hasValue = true;
    response->results[i].sourceTimestamp = sourceTimestamp;
    response->results[i].hasSourceTimestamp = sourceTimestamp != 0;
  }
  return response;
}

}  // namespace opcua_binding_test
