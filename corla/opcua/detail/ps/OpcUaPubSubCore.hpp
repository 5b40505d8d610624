#pragma once
// What every OPC UA publish/subscribe entity of every record shares, compiled once: the URI checks,
// the node ids and the endpoint named by the URI, the client of that endpoint, and the entity state.

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "vantor/corla/Corla.hpp"
#include "vantor/corla/opcua/OpcUaClient.hpp"
#include "vantor/corla/opcua/OpcUaCorla.hpp"
#include "vantor/corla/qos/QoS.hpp"
#include "vantor/corla/util/logging.hpp"

namespace vantor::corla::opcua::detail::ps {

class OpcUaPubSubCore {
 public:
  enum State : int { kNotInitialised = 0, kInitialised = 1, kClosed = 2 };

  // Checks the URI (std::invalid_argument when it is not an "opc.ps" URI or names another number of
  // nodes than `dataValueCount`), then gets the client of its endpoint. Reads or writes nothing.
  OpcUaPubSubCore(const std::string& uri, const qos::QoSList& qos, const Corla::Properties& properties,
                  const std::shared_ptr<OpcUaCorla>& corla, std::size_t dataValueCount);
  virtual ~OpcUaPubSubCore();
  OpcUaPubSubCore(const OpcUaPubSubCore&) = delete;
  OpcUaPubSubCore& operator=(const OpcUaPubSubCore&) = delete;

  void setState(int state) { state_ = state; }
  int getState() const { return state_; }
  // IllegalStateException (logged) unless initialised and not closed.
  void checkState() const;
  // Initialised to closed, as one step: of two threads closing at once, one closes and the other
  // gets the IllegalStateException of checkState.
  void markClosed();
  // Logs and raises the IllegalStateException of a record that is not this binding's entity.
  [[noreturn]] void refuseForeignRecord() const;

  const std::string& getUri() const { return uri_; }
  const std::shared_ptr<OpcUaCorla>& corla() const { return corla_; }
  const std::shared_ptr<OpcUaClient>& client() const { return client_; }
  const std::vector<NodeIdPtr>& nodeIds() const { return nodeIds_; }
  const Corla::Properties& properties() const { return properties_; }
  // `prefix` followed, for every node, by a blank and the node id as text.
  std::string describeNodes(const std::string& prefix) const;

 protected:
  [[noreturn]] void refuseState(int state) const;

  log4cplus::Logger logger_;
  std::atomic<int> state_{kNotInitialised};
  const std::string uri_;
  const qos::QoSList qos_;
  const Corla::Properties properties_;
  const std::shared_ptr<OpcUaCorla> corla_;
  std::vector<NodeIdPtr> nodeIds_;
  std::shared_ptr<OpcUaClient> client_;
};

}  // namespace vantor::corla::opcua::detail::ps
