// Tracing helpers: a span's context survives the trip through traceparent text, and the server's
// span continues the client's trace.

#include <mutex>
#include <vector>

#include <gtest/gtest.h>
#include <opentelemetry/trace/context.h>
#include <opentelemetry/trace/default_span.h>
#include <opentelemetry/trace/provider.h>
#include <opentelemetry/trace/tracer_provider.h>

#include "vantor/corla/util/tracing.hpp"

namespace trace = opentelemetry::trace;
namespace nostd = opentelemetry::nostd;
using namespace vantor::corla::util::tracing;

namespace {

struct Started {
  std::string name;
  trace::SpanKind kind;
  trace::SpanContext parent = trace::SpanContext::GetInvalid();
  bool root = false;
  trace::SpanContext context = trace::SpanContext::GetInvalid();
};

// Records every span started and gives each a valid context: of its parent's trace when the
// options name a parent span context, else of a trace of its own.
class RecordingTracer : public trace::Tracer {
 public:
  nostd::shared_ptr<trace::Span> StartSpan(nostd::string_view name, const opentelemetry::common::KeyValueIterable&,
                                           const trace::SpanContextKeyValueIterable&,
                                           const trace::StartSpanOptions& options) noexcept override {
    std::lock_guard<std::mutex> lock(mutex_);
    Started started{std::string(name), options.kind};
    if (nostd::holds_alternative<trace::SpanContext>(options.parent)) {
      started.parent = nostd::get<trace::SpanContext>(options.parent);
    } else {
      started.root = nostd::get<opentelemetry::context::Context>(options.parent).HasKey(trace::kIsRootSpanKey);
    }
    const std::uint8_t traceBytes[16] = {0x4b, 0xf9, 0x2f, 0x35, 0x77, 0xb3, 0x4d, 0xa6,
                                         0xa3, 0xce, 0x92, 0x9d, 0x0e, 0x0e, 0x47, 0x36};
    std::uint8_t spanBytes[8] = {0, 0, 0, 0, 0, 0, 0, static_cast<std::uint8_t>(spans.size() + 1)};
    started.context =
        trace::SpanContext(started.parent.IsValid() ? started.parent.trace_id() : trace::TraceId(traceBytes),
                           trace::SpanId(spanBytes), trace::TraceFlags(trace::TraceFlags::kIsSampled), false);
    spans.push_back(started);
    return nostd::shared_ptr<trace::Span>(new trace::DefaultSpan(started.context));
  }
  void ForceFlushWithMicroseconds(std::uint64_t) noexcept override {}
  void CloseWithMicroseconds(std::uint64_t) noexcept override {}

  std::mutex mutex_;
  std::vector<Started> spans;
};

class RecordingProvider : public trace::TracerProvider {
 public:
  nostd::shared_ptr<trace::Tracer> GetTracer(nostd::string_view name, nostd::string_view,
                                             nostd::string_view) noexcept override {
    names.emplace_back(name);
    return nostd::shared_ptr<trace::Tracer>(std::shared_ptr<trace::Tracer>(tracer));
  }
  std::shared_ptr<RecordingTracer> tracer = std::make_shared<RecordingTracer>();
  std::vector<std::string> names;
};

class Tracing : public ::testing::Test {
 protected:
  void SetUp() override {
    trace::Provider::SetTracerProvider(
        nostd::shared_ptr<trace::TracerProvider>(std::shared_ptr<trace::TracerProvider>(provider)));
  }
  void TearDown() override {
    trace::Provider::SetTracerProvider(nostd::shared_ptr<trace::TracerProvider>(new trace::NoopTracerProvider));
  }
  std::shared_ptr<RecordingProvider> provider = std::make_shared<RecordingProvider>();
};

}  // namespace

TEST(TracingWithoutProvider, NoOpSpansCarryNoContext) {
  auto span = startSpan("AzrotCmds", "MoveTo", {}, false);
  ASSERT_TRUE(span);  // the default provider's tracer makes spans, with an invalid context
  EXPECT_EQ(serializeSpan(span), "");
  EXPECT_EQ(serializeSpan(nullptr), "");
}

TEST_F(Tracing, ServerSpanContinuesTheClientsTrace) {
  auto client = startSpan("AzrotCmds", "MoveTo", {{"rpc.method", "AzrotCmds.MoveTo"}}, true);
  const std::string traceparent = serializeSpan(client);
  const auto clientContext = client->GetContext();
  char traceId[32];
  char spanId[16];
  clientContext.trace_id().ToLowerBase16(traceId);
  clientContext.span_id().ToLowerBase16(spanId);
  EXPECT_EQ(traceparent, "00-" + std::string(traceId, 32) + "-" + std::string(spanId, 16) + "-01");

  auto server = createSpan("AzrotCmds", "AzrotCmds::MoveTo", traceparent, trace::SpanKind::kServer);
  ASSERT_TRUE(server);
  const auto& spans = provider->tracer->spans;
  ASSERT_EQ(spans.size(), 2u);
  EXPECT_EQ(spans[0].name, "AzrotCmds::MoveTo");
  EXPECT_EQ(spans[0].kind, trace::SpanKind::kClient);
  EXPECT_TRUE(spans[0].root);
  EXPECT_EQ(spans[1].kind, trace::SpanKind::kServer);
  EXPECT_TRUE(spans[1].parent.IsRemote());
  EXPECT_EQ(spans[1].parent.span_id(), clientContext.span_id());
  EXPECT_EQ(server->GetContext().trace_id(), clientContext.trace_id());
  EXPECT_EQ(provider->names.front(), kTracerName);
}

TEST_F(Tracing, NoServerSpanWithoutAValidContext) {
  for (const char* text : {"", "garbage", "00-00000000000000000000000000000000-0000000000000000-01"}) {
    EXPECT_EQ(createSpan("AzrotCmds", "AzrotCmds::MoveTo", text, trace::SpanKind::kServer), nullptr) << text;
  }
  EXPECT_TRUE(provider->tracer->spans.empty());
}

TEST_F(Tracing, ActivatedSpanIsCurrentUntilItsHandleGoes) {
  auto span = startSpan("AzrotCmds", "MoveTo", {}, true);
  auto scope = ScopeManagerFactory::getScopeManager().activate(span);
  ASSERT_TRUE(scope);
  EXPECT_EQ(trace::GetSpan(opentelemetry::context::RuntimeContext::GetCurrent())->GetContext(), span->GetContext());
  auto child = startSpan("AzrotCmds", "Stop", {}, false);  // a child starts from the active span
  EXPECT_FALSE(provider->tracer->spans.back().root);
  scope.reset();
  EXPECT_FALSE(trace::GetSpan(opentelemetry::context::RuntimeContext::GetCurrent())->GetContext().IsValid());
  EXPECT_EQ(ScopeManagerFactory::getScopeManager().activate(nullptr), nullptr);
}
