#pragma once
// OPC UA publish/subscribe URIs and node ids.
//
// A URI names a server endpoint and the nodes of one record, in member order:
//
//   opc.ps://<host>:<port><path>?<node id>&<node id>&...
//
// The endpoint is "opc.tcp://" + authority + path. Each query component is one node id in the
// OPC UA text form, percent-decoded after the query is split at '&':
//
//   [ns=<namespace>;]i=<number> | s=<string> | g=<guid> | b=<base64 bytes>
//
// for example opc.ps://127.0.0.1:4840/dome?ns=1;s=Cp.status&ns=1;s=Cp.temperature.
// Write '&', '%' and '#' inside a string identifier as %26, %25 and %23.

#include <memory>
#include <string>
#include <vector>

#include "vantor/corla/opcua/UaCpp.hpp"

namespace vantor::corla::opcua {

class UriHelper {
 public:
  // Whether the URI is of the OPC UA publish/subscribe scheme "opc.ps".
  static bool isPubSubUri(const std::string& uri);

  // "opc.tcp://" + authority + path; std::invalid_argument when the URI does not parse.
  static std::string getEndpoint(const std::string& uri);
};

}  // namespace vantor::corla::opcua

namespace vantor::corla::opcua::detail {

using NodeIdPtr = std::shared_ptr<UaCpp<UA_NodeId>>;

// The node ids of the URI's query, in order; std::invalid_argument naming the URI when the URI does
// not parse or a node id is malformed.
std::vector<NodeIdPtr> getNodeIds(const std::string& uri);

// One node id from its text form; std::invalid_argument when malformed.
UaCpp<UA_NodeId> parseNodeId(const std::string& text);

// The text form of a node id ("ns=1;s=Cp.status", "i=2259"); string identifiers as they are.
std::string nodeIdToString(const UA_NodeId& id);

}  // namespace vantor::corla::opcua::detail
