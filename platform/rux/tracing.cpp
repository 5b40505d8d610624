/*
 * Starts OpenTelemetry client and remote-parented spans and turns span contexts into W3C
 * traceparent text and back. A span from startSpan becomes a string in serializeSpan; createSpan
 * parses such a string and starts a child under it. Null spans and empty or unparsable contexts
 * yield an empty string or a null pointer, not an error. ScopeManager makes a span current for as
 * long as the returned scope lives.
 */
#include "vantor/corla/util/tracing.hpp"

#include <opentelemetry/context/propagation/text_map_propagator.h>
#include <opentelemetry/trace/context.h>
#include <opentelemetry/trace/propagation/http_trace_context.h>
#include <opentelemetry/trace/provider.h>

namespace vantor::corla::util::tracing {

namespace {

namespace nostd = opentelemetry::nostd;
namespace trace = opentelemetry::trace;

// Holds the traceparent text only: that is all a request carries.
class TraceparentCarrier : public opentelemetry::context::propagation::TextMapCarrier {
 public:
  explicit TraceparentCarrier(std::string traceparent = {}) : traceparent_(std::move(traceparent)) {}
  // The returned view points into this carrier, so the carrier has to outlive its use. Other keys,
  // such as tracestate, read as empty.
  nostd::string_view Get(nostd::string_view key) const noexcept override {
    return key == trace::propagation::kTraceParent ? nostd::string_view(traceparent_) : nostd::string_view();
  }
  void Set(nostd::string_view key, nostd::string_view value) noexcept override {
    if (key == trace::propagation::kTraceParent) traceparent_.assign(value.data(), value.size());
  }
  const std::string& traceparent() const { return traceparent_; }

 private:
  std::string traceparent_;
};

nostd::shared_ptr<trace::Tracer> tracer() {
  return trace::Provider::GetTracerProvider()->GetTracer(kTracerName, "", "");
}

// The span under a std::shared_ptr that keeps the API's own shared pointer alive.
std::shared_ptr<Span> adopt(nostd::shared_ptr<Span> span) {
  // Taken before the move below, which leaves span empty.
  Span* raw = span.get();
  // The deleter destroys nothing itself, it drops the held reference. Without the reset, a
  // leftover weak_ptr would keep the deleter, and with it the span, alive.
  return std::shared_ptr<Span>(raw, [held = std::move(span)](Span*) mutable { held = nullptr; });
}

}  // namespace

std::shared_ptr<Span> startSpan(const std::string& interfaceName, const std::string& methodName,
                                const std::map<std::string, std::string>& attributes, bool newTrace) {
  trace::StartSpanOptions options;
  options.kind = trace::SpanKind::kClient;
  // Without an explicit parent the tracer may adopt the currently active span; the root marker
  // prevents that.
  if (newTrace) {
    opentelemetry::context::Context root;
    options.parent = root.SetValue(trace::kIsRootSpanKey, true);
  }
  auto span = tracer()->StartSpan(interfaceName + "::" + methodName, options);
  for (const auto& [key, value] : attributes) span->SetAttribute(key, nostd::string_view(value));
  return adopt(std::move(span));
}

std::string serializeSpan(const std::shared_ptr<Span>& span) {
  if (!span) return {};
  opentelemetry::context::Context empty;
  auto context = trace::SetSpan(empty, nostd::shared_ptr<Span>(span));
  TraceparentCarrier carrier;
  trace::propagation::HttpTraceContext().Inject(carrier, context);  // injects nothing for an invalid context
  return carrier.traceparent();
}

std::shared_ptr<Span> createSpan(const std::string& interfaceName, const std::string& spanName,
                                 const std::string& traceContext, trace::SpanKind kind) {
  if (traceContext.empty()) return nullptr;
  TraceparentCarrier carrier(traceContext);
  opentelemetry::context::Context empty;
  auto context = trace::propagation::HttpTraceContext().Extract(carrier, empty);
  const trace::SpanContext parent = trace::GetSpan(context)->GetContext();
  // Malformed text ends up here as an invalid context; starting a span anyway would lose the link
  // to the caller.
  if (!parent.IsValid()) return nullptr;
  trace::StartSpanOptions options;
  options.kind = kind;
  options.parent = parent;
  auto span = tracer()->StartSpan(spanName, options);
  span->SetAttribute("rpc.service", nostd::string_view(interfaceName));
  return adopt(std::move(span));
}

std::shared_ptr<trace::Scope> ScopeManager::activate(const std::shared_ptr<Span>& span) {
  if (!span) return nullptr;
  // The scope restores the previous context when destroyed. The default context storage is per
  // thread, so release it on the thread that activated it.
  return std::make_shared<trace::Scope>(nostd::shared_ptr<Span>(span));
}

ScopeManager& ScopeManagerFactory::getScopeManager() {
  static ScopeManager manager;
  return manager;
}

}  // namespace vantor::corla::util::tracing
