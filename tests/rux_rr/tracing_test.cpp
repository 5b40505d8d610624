// Tracing across a call: the client's span travels in the request header, and the server's span
// continues its trace, ending before the reply leaves. Spans are kept in memory by a tracer provider
// written on the OpenTelemetry API (the Debian SDK is built against another variant implementation
// than API-only code, so the two are not mixed in one process).

#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opentelemetry/trace/context.h>
#include <opentelemetry/trace/noop.h>
#include <opentelemetry/trace/provider.h>

#include "outcome.hpp"
#include "probe_service.hpp"
#include "rrtest/rux/ProbeRr.hpp"
#include "vantor/corla/TevraFactory.hpp"
#include "vantor/corla/rux/RuxCorla.hpp"
#include "vantor/corla/rux/rr/RuxServer.hpp"
#include "wire.hpp"

namespace trace = opentelemetry::trace;
namespace nostd = opentelemetry::nostd;
using namespace rrtest::testing;

namespace {

// kind has no initial value because StartSpan sets it before the record reaches a span. A parent
// that stays invalid marks a root span.
struct FinishedSpan {
  std::string name;
  trace::SpanKind kind;
  trace::SpanContext context = trace::SpanContext::GetInvalid();
  trace::SpanContext parent = trace::SpanContext::GetInvalid();
  std::map<std::string, std::string> attributes;
};

// Keeps every ended span, in the order they ended.
struct SpanStore {
  // Guards spans: End may append from another thread while the fixture's spans() copies the list.
  std::mutex mutex;
  std::vector<FinishedSpan> spans;
};

// Collects its data privately and copies it to the store once, when it ends, so a test never sees
// an unfinished span.
class MemorySpan : public trace::Span {
 public:
  MemorySpan(std::shared_ptr<SpanStore> store, FinishedSpan span) : store_(std::move(store)), span_(std::move(span)) {}
  // A span that is merely released is recorded too; after an explicit End, ended_ keeps this call
  // from storing it twice.
  ~MemorySpan() override { End(); }

  // Keeps string values only, in their two forms. A number or boolean is dropped silently, so
  // comparing attributes says nothing about those.
  void SetAttribute(nostd::string_view key, const opentelemetry::common::AttributeValue& value) noexcept override {
    if (nostd::holds_alternative<nostd::string_view>(value)) {
      span_.attributes[std::string(key)] = std::string(nostd::get<nostd::string_view>(value));
    } else if (nostd::holds_alternative<const char*>(value)) {
      span_.attributes[std::string(key)] = nostd::get<const char*>(value);
    }
  }
  void AddEvent(nostd::string_view) noexcept override {}
  void AddEvent(nostd::string_view, opentelemetry::common::SystemTimestamp) noexcept override {}
  void AddEvent(nostd::string_view, opentelemetry::common::SystemTimestamp,
                const opentelemetry::common::KeyValueIterable&) noexcept override {}
  void SetStatus(trace::StatusCode, nostd::string_view) noexcept override {}
  void UpdateName(nostd::string_view) noexcept override {}
  // The store gets a copy, so an attribute set after this changes span_ but not what the tests
  // see.
  void End(const trace::EndSpanOptions& = {}) noexcept override {
    if (ended_) return;
    ended_ = true;
    std::lock_guard<std::mutex> lock(store_->mutex);
    store_->spans.push_back(span_);
  }
  trace::SpanContext GetContext() const noexcept override { return span_.context; }
  bool IsRecording() const noexcept override { return !ended_; }

 private:
  std::shared_ptr<SpanStore> store_;
  FinishedSpan span_;
  bool ended_ = false;
};

class MemoryTracer : public trace::Tracer {
 public:
  explicit MemoryTracer(std::shared_ptr<SpanStore> store) : store_(std::move(store)) {}

  // Resolves the parent first, since the new span takes over its trace id. Attributes and links
  // passed at the start are ignored; only those set later through SetAttribute are recorded.
  nostd::shared_ptr<trace::Span> StartSpan(nostd::string_view name, const opentelemetry::common::KeyValueIterable&,
                                           const trace::SpanContextKeyValueIterable&,
                                           const trace::StartSpanOptions& options) noexcept override {
    FinishedSpan span;
    span.name = std::string(name);
    span.kind = options.kind;
    if (nostd::holds_alternative<trace::SpanContext>(options.parent)) {
      span.parent = nostd::get<trace::SpanContext>(options.parent);
    } else {
      // GetSpan yields a span with an invalid context when the Context holds none, so the pointer
      // can be followed and the new span becomes a root.
      span.parent = trace::GetSpan(nostd::get<opentelemetry::context::Context>(options.parent))->GetContext();
    }
    // Every root shares this trace id, so it takes the parent's span id as well to tie a server
    // span to its client span.
    std::uint8_t traceBytes[16] = {0x4b, 0xf9, 0x2f, 0x35, 0x77, 0xb3, 0x4d, 0xa6,
                                   0xa3, 0xce, 0x92, 0x9d, 0x0e, 0x0e, 0x47, 0x36};
    // The count in the last byte tells spans apart: the first ends in 1, the second in 2, and an
    // id repeats only after 256 spans.
    std::uint8_t spanBytes[8] = {1, 2, 3, 4, 5, 6, 7, static_cast<std::uint8_t>(++count_)};
    // The final false marks the context as local, so a parent that reports IsRemote cannot be one
    // taken directly from this tracer.
    span.context =
        trace::SpanContext(span.parent.IsValid() ? span.parent.trace_id() : trace::TraceId(traceBytes),
                           trace::SpanId(spanBytes), trace::TraceFlags(trace::TraceFlags::kIsSampled), false);
    return nostd::shared_ptr<trace::Span>(new MemorySpan(store_, std::move(span)));
  }
  void ForceFlushWithMicroseconds(std::uint64_t) noexcept override {}
  void CloseWithMicroseconds(std::uint64_t) noexcept override {}

 private:
  std::shared_ptr<SpanStore> store_;
  std::atomic<int> count_{0};
};

// Hands out the same tracer whatever name is asked for, so client and server code share one store
// and one span count.
class MemoryTracerProvider : public trace::TracerProvider {
 public:
  explicit MemoryTracerProvider(std::shared_ptr<SpanStore> store)
      : tracer_(std::make_shared<MemoryTracer>(std::move(store))) {}
  nostd::shared_ptr<trace::Tracer> GetTracer(nostd::string_view, nostd::string_view,
                                             nostd::string_view) noexcept override {
    return nostd::shared_ptr<trace::Tracer>(tracer_);
  }

 private:
  std::shared_ptr<trace::Tracer> tracer_;
};

// The tracer provider is process-wide, while the members belong to one test. They are destroyed in
// reverse order after TearDown, so the server goes before the corla it was built with.
class Tracing : public ::testing::Test {
 protected:
  void SetUp() override {
    trace::Provider::SetTracerProvider(nostd::shared_ptr<trace::TracerProvider>(
        std::shared_ptr<trace::TracerProvider>(std::make_shared<MemoryTracerProvider>(store))));
    server.registerService("rrtest", "rrtest_AsyncProbe", std::make_shared<AsyncProbeService>(), "Probe");
  }
  void TearDown() override {
    // Without this, later tests in the process would go on recording into this test's store, which
    // the provider keeps alive.
    trace::Provider::SetTracerProvider(nostd::shared_ptr<trace::TracerProvider>(new trace::NoopTracerProvider));
  }

  // Returns a copy, which a test can read without the lock and keep references into while other
  // spans end.
  std::vector<FinishedSpan> spans() {
    std::lock_guard<std::mutex> lock(store->mutex);
    return store->spans;
  }

  std::shared_ptr<SpanStore> store = std::make_shared<SpanStore>();
  std::shared_ptr<vantor::corla::rux::detail::RuxCorla> corla =
      std::make_shared<vantor::corla::rux::detail::RuxCorla>();
  vantor::corla::rux::detail::rr::RuxServer server{"rux.rr://127.0.0.1:0", corla};
};

}  // namespace

TEST_F(Tracing, ServerSpanIsAChildOfTheClientSpan) {
  auto client = vantor::corla::TevraFactory().getClient<rrtest::ProbeSync>("rux.rr://" + server.authority() + "/Probe");
  EXPECT_EQ(client->Echo("traced"), "Echo:traced");

  // The client's span covers the sending (it is released once the request is out); the server's
  // ends before its reply leaves.
  const auto ended = spans();
  // Stops the test on any other count, as the indexing below needs both entries.
  ASSERT_EQ(ended.size(), 2u);
  const FinishedSpan& clientSpan = ended[0];
  const FinishedSpan& serverSpan = ended[1];
  EXPECT_EQ(clientSpan.name, "Probe::Echo");
  EXPECT_EQ(clientSpan.kind, trace::SpanKind::kClient);
  EXPECT_EQ(clientSpan.attributes,
            (std::map<std::string, std::string>{{"rpc.method", "Probe.Echo"}, {"rpc.system.name", "grpc"}}));
  EXPECT_EQ(serverSpan.name, "Probe::Echo");
  EXPECT_EQ(serverSpan.kind, trace::SpanKind::kServer);
  EXPECT_TRUE(serverSpan.parent.IsRemote());
  // The client's span starts first, so its id ends in 1 and the server's in 2; the parent id must
  // therefore end in 1.
  EXPECT_EQ(serverSpan.parent.span_id(), clientSpan.context.span_id());
  EXPECT_EQ(serverSpan.context.trace_id(), clientSpan.context.trace_id());
}

// Sends hand-made frames whose header holds just sequence number 1. The call is still served, but
// no root span is started for it.
TEST_F(Tracing, RequestWithoutTraceContextMakesNoServerSpan) {
  RawClient client(server.endpoint());
  auto reply = client.call({serviceFrame("Probe"), requestHeader(1, {}), echoRequest("untraced")});
  ASSERT_TRUE(reply);
  EXPECT_EQ(parseAnswer(reply->back()).data->echo().retval(), "Echo:untraced");
  EXPECT_TRUE(spans().empty());
}
