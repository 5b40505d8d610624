#pragma once
// The steps of every rux server binding that do not depend on its interface, compiled once: call
// the implementation's method with the server context installed and, when the future it returns
// completes, build the reply from the method's table entry and send it from the server's thread.
// A generated binding holds one table entry per method (what is typed: the method's result field
// and its declared exception); see ServiceBinding.hpp.

#include <functional>
#include <memory>
#include <string>

#include <zmq.hpp>

#include "rux.pb.h"
#include "vantor/corla/Corla.hpp"
#include "vantor/corla/future.hpp"
#include "vantor/corla/rux/rr/RuxRrEntity.hpp"
#include "vantor/corla/rux/rr/RuxServer.hpp"

namespace vantor::corla::rux::detail::rr {

// One method of a binding's table.
struct MethodEntry {
  const char* interfaceName;  // "AzrotCmds"
  const char* spanName;       // "AzrotCmds::MoveTo"
  const char* rpcMethod;      // "AzrotCmds.MoveTo"
  // The serialized reply of code 0 carrying the method's returned string.
  std::string (*completedReply)(std::string retval);
  // The serialized reply of code 0 carrying the method's declared exception, when `error` holds
  // one; false otherwise. Null for a method that declares none.
  bool (*declaredReply)(const boost::exception_ptr& error, std::string& reply);
};

// The serialized reply of the binding's interface that carries only `header`.
using HeaderReply = std::string (*)(const vantor::corla::rux::rr::ReplyHeader& header);

// The route of one request's reply.
struct ReplyRoute {
  zmq::socket_t& socket;
  const std::string& route1;
  const std::string& route2;
  const std::string& route3;
};

namespace detail {

// Code 4, 6, 7, 9 or 10 with an optional text, as a serialized header-only reply.
std::string headerReply(HeaderReply write, int code, const std::string* text);

// Whether a request's deadline (seconds since the Unix epoch) has passed by this host's system
// clock; if so, `text` says by how much and a WARN is written within a budget. Its client has
// reported the call failed by then, so the request must not be executed.
bool deadlinePassed(double deadline, std::string& text);

// Calls `invoke` (the implementation's method) with the server context and the server span of the
// request installed, and attaches the reply continuation to the future it returns. An
// implementation that raises or returns no future is answered with code 7 at once. `binding` is
// held weakly by the continuation: a binding that is gone sends nothing.
void serve(RuxServer& server, const std::weak_ptr<RuxRrEntity>& binding, const std::shared_ptr<Corla>& corla,
           const ReplyRoute& route, const vantor::corla::rux::rr::RuxHeader& header, const MethodEntry& method,
           HeaderReply writeHeader, const std::function<future<std::string>()>& invoke);

}  // namespace detail
}  // namespace vantor::corla::rux::detail::rr
