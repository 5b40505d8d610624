#pragma once
// The transport object of OPC UA: one per process (URI scheme "opc.ps"), shared by every OPC UA
// entity. It owns an I/O context run by threads of its own, on which the bindings run their timers,
// and hands out one client per server endpoint.

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <boost/asio/io_context.hpp>

#include "vantor/corla/Corla.hpp"
#include "vantor/corla/opcua/OpcUaClient.hpp"

namespace vantor::corla::opcua::detail {

class IoRuntime;

class OpcUaCorla : public Corla {
 public:
  // The binding factories of publishers, subscribers and most-recent-value subscribers:
  // generated_opcua_<Kind>_<traitsName>, returning the entity's interface pointer, caller owned.
  using EntityFactory = void* (*)(const std::string& uri, const qos::QoSList& qos, const Properties& properties,
                                  const std::shared_ptr<OpcUaCorla>& corla);

  explicit OpcUaCorla(unsigned ioThreads = 4);
  ~OpcUaCorla() override;

  std::string transportWord() const override { return "opcua"; }
  // {"opc.ps.usePollSubscriber": "0", "opc.ps.pollingPeriodMs": "1000"}
  Properties getDefaultProperties() const override;

  // The client of the endpoint ("opc.tcp://host:port/path"), shared by every caller while one
  // holds it, connecting in the background. The client reads no property; `properties` is accepted
  // for the callers' sake. std::invalid_argument for a malformed endpoint.
  // Virtual for test doubles of the client.
  virtual std::shared_ptr<OpcUaClient> getClient(const std::string& endpoint, const Properties& properties);

  // Run by this object's threads; never by a client's threads.
  boost::asio::io_context& getIoContext();

 protected:
  void* invokeFactory(void* symbol, EntityKind kind, const std::string& uri, const qos::QoSList& qos,
                      const Properties& properties) override;

 private:
  const std::shared_ptr<IoRuntime> runtime_;
  std::mutex clientsMutex_;
  std::map<std::string, std::weak_ptr<OpcUaClient>> clients_;
};

}  // namespace vantor::corla::opcua::detail
