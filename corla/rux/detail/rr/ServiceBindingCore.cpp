/*
 * Runs one request against a service implementation and turns the outcome into a reply, without
 * knowing the interface's message types: those are reached through the function pointers in
 * MethodEntry and HeaderReply. serve() opens the span, installs the server context and calls the
 * implementation. If that fails at once, it replies directly; otherwise it attaches a continuation
 * that calls complete() on the server's reply executor. headerReply() and deadlinePassed() also
 * serve the binding's checks before a method is called.
 */
#include "corla/rux/detail/rr/ServiceBindingCore.hpp"

#include <chrono>
#include <iomanip>
#include <sstream>
#include <utility>

#include <log4cplus/loggingmacros.h>

#include "corla/CorlaException.hpp"
#include "corla/rux/detail/rr/ServerContextRux.hpp"
#include "vantor/corla/rr/ServerContext.hpp"
#include "vantor/corla/util/LogRateLimit.hpp"
#include "vantor/corla/util/logging.hpp"
#include "vantor/corla/util/tracing.hpp"

namespace vantor::corla::rux::detail::rr::detail {
namespace {

using vantor::corla::rux::rr::ReplyHeader;

// Rethrowing is how the text is reached, so the pointer must hold an exception. One not derived
// from std::exception gives "Unknown".
std::string describe(const boost::exception_ptr& error) {
  try {
    boost::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "Unknown";
  }
}

// The span is null when the request carried no trace context.
void endSpan(const std::shared_ptr<util::tracing::Span>& span) {
  if (span) span->End();
}

log4cplus::Logger& serverLogger() {
  static log4cplus::Logger logger = util::getLogger("tevra.corla.rux.server");
  return logger;
}

// Clients cause these lines at will (a call to a method that fails, a client that vanishes before
// its reply), so they are written within a budget.
util::LogRateLimit& serverLogLimit() {
  static util::LogRateLimit limit;
  return limit;
}

void sendUnhandledExceptionReply(RuxServer& server, const ReplyRoute& route, HeaderReply writeHeader,
                                 const boost::exception_ptr& error) {
  const std::string text = describe(error);
  server.sendReply(route.socket, route.route1, route.route2, route.route3,
                   headerReply(writeHeader, vantor::corla::rux::rr::UNHANDLED_EXCEPTION, &text));
}

// The reply continuation, on the server's thread.
void complete(RuxServer& server, const ReplyRoute& route, const MethodEntry& method, HeaderReply writeHeader,
              const std::shared_ptr<util::tracing::Span>& span, future<std::string> done) {
  // The future is already complete here, so has_value() and get() do not block. The outcomes are
  // tried in order: a result, the declared exception, then any other exception as
  // UNHANDLED_EXCEPTION.
  try {
    if (done.has_value()) {
      std::string reply = method.completedReply(done.get());
      endSpan(span);
      server.sendReply(route.socket, route.route1, route.route2, route.route3, reply);
      return;
    }
    const boost::exception_ptr error = done.get_exception_ptr();
    std::string reply;
    // The pointer is null for a method that declares no exception. A false result means the error
    // is of another type, and both cases fall through to the general reply.
    if (method.declaredReply && method.declaredReply(error, reply)) {
      endSpan(span);
      server.sendReply(route.socket, route.route1, route.route2, route.route3, reply);
      return;
    }
    // Rethrown only to pick out a promise destroyed without a result, which is logged on the
    // server; the client is still answered below.
    try {
      boost::rethrow_exception(error);
    } catch (const boost::broken_promise& e) {
      CORLA_LOG_LIMITED(serverLogLimit(), LOG4CPLUS_ERROR, serverLogger(), e.what());
    } catch (...) {
    }
    endSpan(span);
    sendUnhandledExceptionReply(server, route, writeHeader, error);
  } catch (const std::exception& e) {
    // Stops a failure to build or send the reply from leaving the continuation. No second reply is
    // tried.
    CORLA_LOG_LIMITED(serverLogLimit(), LOG4CPLUS_ERROR, serverLogger(),
                      "Reply of " << method.rpcMethod << " not sent: " << e.what());
  }
}

}  // namespace

std::string headerReply(HeaderReply write, int code, const std::string* text) {
  ReplyHeader header;
  header.set_completion_code(static_cast<vantor::corla::rux::rr::CompletionCode>(code));
  // Without text the field stays unset, and the client's raiseCompletionCode() then puts "Unknown
  // error message" in its place.
  if (text) header.set_message(*text);
  return write(header);
}

bool deadlinePassed(double deadline, std::string& text) {
  // The deadline is in seconds since the system clock's epoch, so client and server clocks are
  // compared directly and any skew between them counts. With now = 1000.250 and a deadline of
  // 1000.000 the text says 0.250 s; an equal time is not late.
  const double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  if (!(now > deadline)) return false;  // a NaN deadline too: served as if absent
  std::ostringstream late;
  late << "Request not executed: its deadline passed " << std::fixed << std::setprecision(3) << now - deadline
       << " s ago";
  text = late.str();
  CORLA_LOG_LIMITED(serverLogLimit(), LOG4CPLUS_WARN, serverLogger(), text);
  return true;
}

void serve(RuxServer& server, const std::weak_ptr<RuxRrEntity>& binding, const std::shared_ptr<Corla>& corla,
           const ReplyRoute& route, const vantor::corla::rux::rr::RuxHeader& header, const MethodEntry& method,
           HeaderReply writeHeader, const std::function<future<std::string>()>& invoke) {
  std::shared_ptr<util::tracing::Span> span;
  if (header.has_trace_context()) {
    span = util::tracing::createSpan(method.interfaceName, method.spanName, header.trace_context(),
                                     opentelemetry::trace::SpanKind::kServer);
    util::tracing::ScopeManagerFactory::getScopeManager().activate(span);
  }
  std::unique_ptr<vantor::corla::rr::ServerContext<std::string>> context =
      std::make_unique<ServerContextRux<std::string>>(corla);
  // Installed before the call, so that the implementation can find its context while it runs on
  // this thread.
  vantor::corla::rr::ServerContextProvider::setInstance(context);

  future<std::string> result;
  try {
    result = invoke();
    // Thrown inside the try so that an empty future takes the same path as an exception: log, end
    // the span, reply, and attach no continuation.
    if (!result.valid()) throw CorlaException("The implementation returned no future");
  } catch (...) {
    const boost::exception_ptr error = boost::current_exception();
    CORLA_LOG_LIMITED(
        serverLogLimit(), LOG4CPLUS_ERROR, serverLogger(),
        "Implementation of " << method.rpcMethod << " raised instead of returning a future: " << describe(error));
    endSpan(span);
    sendUnhandledExceptionReply(server, route, writeHeader, error);
    return;
  }
  // The continuation may run after this call has returned, so the route strings are copied. The
  // server, socket and method entry are held by address only and must outlive the future; a method
  // entry therefore has to come from a lasting table, not a temporary.
  result.then(server.replyExecutorRef(), [binding, server = &server, &socket = route.socket, route1 = route.route1,
                                          route2 = route.route2, route3 = route.route3, method = &method, writeHeader,
                                          span](future<std::string> done) {
    // The lock keeps the binding alive while the reply is built. If the binding is already gone,
    // the outcome is dropped and nothing is sent.
    if (auto alive = binding.lock()) {
      complete(*server, ReplyRoute{socket, route1, route2, route3}, *method, writeHeader, span, std::move(done));
    }
  });
}

}  // namespace vantor::corla::rux::detail::rr::detail
