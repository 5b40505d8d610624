// A binding library of the OPC UA transport for the type testlib_Counter: its publisher writes the
// counter to the one node its URI names, through the transport's client for the endpoint.

#include <chrono>
#include <stdexcept>

#include "tests/platform/counter.hpp"
#include "vantor/corla/opcua/OpcUaCorla.hpp"
#include "vantor/corla/ps/Publisher.hpp"

namespace {

using vantor::corla::Corla;
using vantor::corla::opcua::UriHelper;
using namespace vantor::corla::opcua::detail;

class CounterPublisher : public vantor::corla::ps::Publisher<testlib::Counter> {
 public:
  // Members are initialised in the order they are declared, and `corla` is moved from first. The
  // client must therefore come from the member corla_, declared before client_; the parameter is
  // empty by then.
  CounterPublisher(const std::string& uri, const Corla::Properties& properties, std::shared_ptr<OpcUaCorla> corla)
      : properties_(properties),
        corla_(std::move(corla)),
        nodes_(getNodeIds(uri)),
        client_(corla_->getClient(UriHelper::getEndpoint(uri), properties)) {
    // publish() indexes nodes_[0] without a check and relies on this.
    if (nodes_.size() != 1) throw std::invalid_argument("one node expected: " + uri);
  }

  std::shared_ptr<testlib::Counter> createDataEntity() override { return nullptr; }
  std::shared_ptr<Corla> getCorla() const override { return corla_; }
  void publish(const testlib::Counter& data, const std::chrono::milliseconds& timeout) override {
    UA_Int32 value = static_cast<UA_Int32>(data.getValue());
    UA_WriteValue write;
    UA_WriteValue_init(&write);
    // A shallow copy: the node id's memory still belongs to nodes_, so `write` is never cleared.
    write.nodeId = **nodes_[0];
    write.attributeId = UA_ATTRIBUTEID_VALUE;
    UA_Variant_setScalar(&write.value.value, &value, &UA_TYPES[UA_TYPES_INT32]);
    write.value.value.storageType = UA_VARIANT_DATA_NODELETE;
    write.value.hasValue = true;
    // get() blocks until the response is there, which keeps `value` and `write` alive for the
    // whole call. The relative timeout becomes an absolute deadline here.
    auto response = client_->writeValuesAsync(&write, 1, std::chrono::steady_clock::now() + timeout).get();
    // A single result speaks for the one value written; with any other count the status of the
    // service call is used.
    const UA_StatusCode status =
        response->resultsSize == 1 ? response->results[0] : response->responseHeader.serviceResult;
    if (status != UA_STATUSCODE_GOOD) throw std::runtime_error(UA_StatusCode_name(status));
  }
  // The number is ignored, and the write is the same as without it.
  void publish(double, const testlib::Counter& data, const std::chrono::milliseconds& timeout) override {
    publish(data, timeout);
  }
  void close() override {}
  std::unique_ptr<vantor::corla::ps::InstancePublisher<testlib::Counter>> createInstancePublisher(
      const testlib::Counter&) override {
    return nullptr;
  }
  const Corla::Properties& properties() const { return properties_; }

 private:
  Corla::Properties properties_;
  std::shared_ptr<OpcUaCorla> corla_;
  std::vector<NodeIdPtr> nodes_;
  std::shared_ptr<OpcUaClient> client_;
};

}  // namespace

extern "C" {

// C linkage keeps the symbol name unmangled. The caller owns the returned publisher, and what the
// constructor throws passes through.
vantor::corla::ps::Publisher<testlib::Counter>* generated_opcua_Publisher_testlib_Counter(
    const std::string& uri, const vantor::corla::qos::QoSList&, const Corla::Properties& properties,
    const std::shared_ptr<OpcUaCorla>& corla) {
  return new CounterPublisher(uri, properties, corla);
}

// The properties a publisher made here was given (the test cannot name the class).
const char* opcua_testlib_property(vantor::corla::ps::Publisher<testlib::Counter>* publisher, const char* key) {
  // The cast is unchecked, so `publisher` must come from the function above. The text returned
  // belongs to the publisher and is valid only while it lives; an absent key gives null.
  const auto& properties = static_cast<CounterPublisher*>(publisher)->properties();
  auto it = properties.find(key);
  return it == properties.end() ? nullptr : it->second.c_str();
}
}
