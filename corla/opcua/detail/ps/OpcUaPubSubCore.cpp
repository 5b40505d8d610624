/*
 * Turns a publish/subscribe URI into the node ids and client an entity works with, and guards its
 * state. The state moves from not initialised to initialised through setState, then to closed
 * through markClosed; checkState passes in the middle one alone.
 */
#include "corla/opcua/detail/ps/OpcUaPubSubCore.hpp"

#include <stdexcept>

#include "corla/CorlaException.hpp"
#include "network/uri.hpp"
#include "vantor/corla/opcua/UriHelper.hpp"
#include "vantor/corla/util/util.hpp"

namespace vantor::corla::opcua::detail::ps {

OpcUaPubSubCore::OpcUaPubSubCore(const std::string& uri, const qos::QoSList& qos, const Corla::Properties& properties,
                                 const std::shared_ptr<OpcUaCorla>& corla, std::size_t dataValueCount)
    : logger_(util::getLogger("tevra.corla.opcua.internal")),
      uri_(uri),
      qos_(qos),
      properties_(properties),
      corla_(corla) {
  // The checks come before the client is requested, so a rejected URI never reaches getClient.
  if (!UriHelper::isPubSubUri(uri_)) throw std::invalid_argument("URI is not publish/subscribe URI uri:" + uri_);
  util::checkUri(uri_, false, true);
  nodeIds_ = getNodeIds(uri_);
  // For a record of three members, a URI naming two nodes is refused with "(2)" and "(3)" in the
  // message.
  if (nodeIds_.size() != dataValueCount) {
    throw std::invalid_argument("number of OPC-UA nodes in the URI (" + std::to_string(nodeIds_.size()) + ") " +
                                "does not match the number of fields in the data type " + "(" +
                                std::to_string(dataValueCount) + ")" + " Uri:" + uri_);
  }
  const network::uri parsed(uri_);
  const std::string endpoint = "opc.tcp://" + parsed.authority() + parsed.path();
  client_ = corla_->getClient(endpoint, properties_);
}

OpcUaPubSubCore::~OpcUaPubSubCore() = default;

void OpcUaPubSubCore::checkState() const {
  // Read once, so that the test and the message agree even if another thread closes the entity in
  // between.
  const int state = state_;
  if (state != kInitialised) refuseState(state);
}

void OpcUaPubSubCore::markClosed() {
  int state = kInitialised;
  // On failure the exchange stores the state it found in `state`, so the message tells an entity
  // already closed from one never initialised. Both are refused.
  if (!state_.compare_exchange_strong(state, kClosed)) refuseState(state);
}

void OpcUaPubSubCore::refuseState(int state) const {
  const std::string text = (state == kClosed ? "Entity closed. Uri:" : "Entity is not INITIALIZED. Uri:") + uri_;
  LOG4CPLUS_ERROR(logger_, text);
  throw IllegalStateException(text);
}

void OpcUaPubSubCore::refuseForeignRecord() const {
  static const std::string text = "data type for instance or value is incorrect. Not a OpcUa supported type";
  LOG4CPLUS_ERROR(logger_, text);
  throw IllegalStateException(text);
}

std::string OpcUaPubSubCore::describeNodes(const std::string& prefix) const {
  std::string text = prefix;
  for (const NodeIdPtr& node : nodeIds_) text += " " + nodeIdToString(**node);
  return text;
}

}  // namespace vantor::corla::opcua::detail::ps
