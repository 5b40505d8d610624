#pragma once
// Tracing helpers of the corla layer over the OpenTelemetry API. A span crosses a request/reply
// call as W3C trace-context text ("traceparent") in the request's header.

#include <map>
#include <memory>
#include <string>

#include <opentelemetry/trace/scope.h>
#include <opentelemetry/trace/span.h>
#include <opentelemetry/trace/span_metadata.h>

namespace vantor::corla::util::tracing {

using Span = opentelemetry::trace::Span;

// The tracer, from the global tracer provider, that every span of the layer comes from.
constexpr const char* kTracerName = "RuxPublisherCpp";

// A client span "<interfaceName>::<methodName>" with the given attributes. With `newTrace` false it
// is a child of the calling thread's active span, if any; with true it starts a trace of its own.
std::shared_ptr<Span> startSpan(const std::string& interfaceName, const std::string& methodName,
                                const std::map<std::string, std::string>& attributes, bool newTrace);

// The span's context as traceparent text; empty for no span or an invalid context (as the spans of
// the default no-op tracer provider have).
std::string serializeSpan(const std::shared_ptr<Span>& span);

// A span of `kind` named `spanName` whose parent is the context in `traceContext` (serializeSpan's
// text); null when that text is empty or holds no valid context.
std::shared_ptr<Span> createSpan(const std::string& interfaceName, const std::string& spanName,
                                 const std::string& traceContext, opentelemetry::trace::SpanKind kind);

class ScopeManager {
 public:
  // Makes `span` the calling thread's active span until the returned handle is released, on the
  // same thread and innermost first; null for a null span.
  std::shared_ptr<opentelemetry::trace::Scope> activate(const std::shared_ptr<Span>& span);
};

class ScopeManagerFactory {
 public:
  static ScopeManager& getScopeManager();
};

}  // namespace vantor::corla::util::tracing
