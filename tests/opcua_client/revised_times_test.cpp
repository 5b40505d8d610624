// Times that the server revises (session timeout, channel token lifetime, publishing interval and
// keep-alive count) taken as the server sends them, however far out of range: the client bounds
// them, keeps one steady connection and sends no storm of requests. The hostile values are written
// into a real server's answers by a relay between it and the client.

#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>

#include "Int32Node.hpp"
#include "NodeOpcUaServer.hpp"
#include "TcpRelay.hpp"
#include "platform/opcua/ClientCoreInternals.hpp"

using namespace vantor::corla::opcua;
using namespace vantor::corla::opcua::detail;
using namespace std::chrono_literals;
using opcua_test::Int32Values;
using opcua_test::NodeOpcUaServer;
using opcua_test::TcpRelay;
using opcua_test::writeInt32;

namespace {

// Checks that times revised by the server cannot upset the client. The first test feeds extreme
// numbers straight to the functions that turn them into intervals and deadlines. The other two put
// a relay before a real server and pass its chunks to revise(), which overwrites chosen fields in
// place, so the client sees those values while the server keeps its own. Each case there builds a
// new relay and client, waits for the connection, then counts requests over an idle period and
// looks for a drop in the connection log.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// The values written over the server's own; those not set pass unchanged.
struct Revisions {
  std::optional<double> sessionTimeoutMs;
  std::optional<std::uint32_t> channelLifetimeMs;
  std::optional<double> publishingIntervalMs;
  std::optional<std::uint32_t> maxKeepAliveCount;
};

// Encodes the value as the wire does and lays it over the bytes at that offset. A double takes 8
// bytes and any other T is written as a 4-byte unsigned integer, so the field must have that
// width. The chunk keeps its length, so its header stays right and a decoder reading the same
// buffer can go on.
template <class T>
void overwrite(std::string& chunk, std::size_t at, T value) {
  std::string bytes;
  wire::Encoder e(bytes);
  if constexpr (std::is_same_v<T, double>) {
    e.float64(value);
  } else {
    e.uint32(value);
  }
  chunk.replace(at, bytes.size(), bytes);
}

// Finds the revised fields in a single-chunk answer by decoding it as the client does.
void revise(std::string& chunk, const Revisions& r) {
  const std::string type = chunk.substr(0, 3);
  // Other messages pass untouched, and so does a chunk not marked final, as its body is not whole.
  if ((type != "MSG" && type != "OPN") || chunk[3] != 'F') return;
  const auto* start = reinterpret_cast<const std::uint8_t*>(chunk.data());
  wire::Decoder d(start + wire::kChunkHeaderSize, chunk.size() - wire::kChunkHeaderSize);
  const auto at = [&] { return static_cast<std::size_t>(d.position() - start); };
  d.uint32();  // channel id
  if (type == "OPN") {
    d.skipString();  // security policy
    d.skipString();  // sender certificate
    d.skipString();  // receiver certificate thumbprint
  } else {
    d.uint32();  // token id
  }
  d.uint32();  // sequence number
  d.uint32();  // request id
  switch (wire::decodeResponsePrefix(d).typeId) {
    case wire::kOpenSecureChannelResponse:
      d.skip(4 + 4 + 4 + 8);  // protocol version, channel id, token id, created at
      if (r.channelLifetimeMs) overwrite(chunk, at(), *r.channelLifetimeMs);
      return;
    case wire::kCreateSessionResponse: {
      UaCpp<UA_NodeId> sessionId, token;
      d.nodeId(sessionId.get());
      d.nodeId(token.get());
      if (r.sessionTimeoutMs) overwrite(chunk, at(), *r.sessionTimeoutMs);
      return;
    }
    case wire::kCreateSubscriptionResponse:
      d.uint32();  // subscription id
      if (r.publishingIntervalMs) overwrite(chunk, at(), *r.publishingIntervalMs);
      // Overwriting does not move the decoder, so this skip is the same whether or not the
      // interval was replaced: with the interval at offset p, the keep-alive count is at p + 12.
      d.skip(8 + 4);  // publishing interval, lifetime count
      if (r.maxKeepAliveCount) overwrite(chunk, at(), *r.maxKeepAliveCount);
      return;
    default:
      return;
  }
}

class ConnectionLog {
 public:
  void add(bool up) {
    std::lock_guard<std::mutex> lock(mutex_);
    changes_.push_back(up);
    changed_.notify_all();
  }
  bool waitUp(std::chrono::milliseconds timeout = 10s) {
    std::unique_lock<std::mutex> lock(mutex_);
    // Looks at the last change only, so an up followed by a down does not count, and a connection
    // already up returns at once.
    return changed_.wait_for(lock, timeout, [&] { return !changes_.empty() && changes_.back(); });
  }
  std::vector<bool> changes() {
    std::lock_guard<std::mutex> lock(mutex_);
    return changes_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<bool> changes_;
};

class RevisedByTheServer : public ::testing::Test {
 protected:
  // One server serves the whole suite, so a value written in one case is still there for the next.
  static void SetUpTestSuite() { server_ = new NodeOpcUaServer(); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  static NodeOpcUaServer* server_;
};
NodeOpcUaServer* RevisedByTheServer::server_ = nullptr;

}  // namespace

TEST(RevisedTimes, AreBoundedAndConvertedWithoutOverflow) {
  const auto wanted = 5000ms;
  // The positive cases fit a third of the session timeout, held between the floor and the wanted
  // interval: 3000 ms gives 1000 ms, 60000 ms would give 20000 ms and stays at 5000 ms, 2.9 ms
  // goes to the floor. Zero, negative and NaN timeouts set no limit, so the wanted interval
  // stands.
  const struct {
    double revised;
    std::chrono::milliseconds expected;
  } keepAlives[] = {
      {60000, wanted},
      {3000, 1000ms},
      {2.9, kMinKeepAliveInterval},
      {0.5, kMinKeepAliveInterval},
      {kInfinity, wanted},
      {-kInfinity, wanted},
      {kNaN, wanted},
      {0, wanted},
      {-1, wanted},
      {1e300, wanted},
  };
  for (const auto& c : keepAlives) {
    EXPECT_EQ(keepAliveIntervalFor(c.revised, wanted), c.expected) << "session timeout " << c.revised;
  }
  EXPECT_EQ(keepAliveIntervalFor(2.9, 50ms), 50ms) << "a shorter interval of the client's own stays";

  // The expected timeout is three keep-alive periods within fixed bounds: 1000 ms x 10 x 3 is
  // 30000 ms, while 50 ms x 20 x 3 is only 3000 ms and gives the minimum. Infinity times 0 is NaN,
  // which also gives the minimum.
  const struct {
    double interval;
    std::uint32_t count;
    std::chrono::milliseconds expected;
  } publishes[] = {
      {50, 20, kMinPublishTimeout},       {1000, 10, 30000ms},
      {kNaN, 20, kMinPublishTimeout},     {-50, 20, kMinPublishTimeout},
      {kInfinity, 0, kMinPublishTimeout}, {kInfinity, 20, kMaxPublishTimeout},
      {1e7, 1000000, kMaxPublishTimeout}, {1e300, 0xFFFFFFFF, kMaxPublishTimeout},
  };
  for (const auto& c : publishes) {
    EXPECT_EQ(publishTimeoutFor(c.interval, c.count), c.expected) << c.interval << " ms x " << c.count;
  }

  // Renewal comes after three quarters of the lifetime: 600000 ms gives 450000 ms.
  EXPECT_EQ(renewalDelayFor(600000, 1000ms), 450000ms);
  EXPECT_EQ(renewalDelayFor(0, 1000ms), 750ms) << "no lifetime granted: the requested one";
  EXPECT_EQ(renewalDelayFor(1, 1000ms), kMinRenewalDelay);

  const auto now = std::chrono::steady_clock::now();
  EXPECT_EQ(saturatingAdd(now, 1s), now + 1s);
  // A plain sum would overflow the signed count and could give a deadline in the past.
  EXPECT_EQ(saturatingAdd(now, std::chrono::steady_clock::duration::max()),
            std::chrono::steady_clock::time_point::max());
}

TEST_F(RevisedByTheServer, PublishTimesOutOfRangeNeitherStormNorStopDelivery) {
  const struct {
    const char* name;
    double interval;
    std::uint32_t count;
  } cases[] = {
      {"not a number", kNaN, 20},
      {"infinite", kInfinity, 20},
      {"beyond the clock's nanoseconds", 1e7, 1000000},
      // Three keep-alive periods a little under the clock's range: now plus that is past its end.
      {"a deadline past the clock's end", 3074457333333.0, 1},
      {"beyond 64 bits", 1e300, 0xFFFFFFFF},
  };
  // Grows with each write over all cases, from 101 to 110. The server keeps the last value, so a
  // repeated one could be met by the first notification of a new subscription and prove nothing.
  UA_Int32 value = 100;
  for (const auto& c : cases) {
    TcpRelay relay(server_->port(), [&](std::string& chunk) { revise(chunk, {{}, {}, c.interval, c.count}); });
    OpcUaClient client("opc.tcp://127.0.0.1:" + std::to_string(relay.port()) + "/test", OpcUaClientOptions{});
    ConnectionLog connection;
    auto connectionHandle = client.addConnectionCallback([&](bool up) { connection.add(up); });
    Int32Values values;
    auto item = client.monitor(*opcua_test::int32Node(), 0, [&](const UA_DataValue& dv) { values.add(dv); });
    ASSERT_TRUE(connection.waitUp()) << c.name;
    ASSERT_EQ(writeInt32(client, ++value), UA_STATUSCODE_GOOD) << c.name;
    ASSERT_TRUE(values.waitFor(value)) << c.name << ": the subscription does not deliver";

    // Counted as a difference, since connecting, subscribing and the first write have already sent
    // messages.
    const int before = relay.clientMessages("MSG");
    std::this_thread::sleep_for(1s);
    EXPECT_LT(relay.clientMessages("MSG") - before, 100) << c.name << ": requests in a second while idle";
    ASSERT_EQ(writeInt32(client, ++value), UA_STATUSCODE_GOOD) << c.name;
    EXPECT_TRUE(values.waitFor(value)) << c.name << ": the subscription stopped delivering";
    // A single true means up once and never down; a reconnect would add a false and another true.
    EXPECT_EQ(connection.changes(), std::vector<bool>{true}) << c.name;
  }
}

TEST_F(RevisedByTheServer, SessionAndChannelTimesOutOfRangeKeepOneSteadyConnection) {
  const struct {
    const char* name;
    Revisions revisions;
  } cases[] = {
      {"session timeout infinite", {kInfinity, {}, {}, {}}}, {"session timeout of 2 ms", {2.0, {}, {}, {}}},
      {"session timeout not a number", {kNaN, {}, {}, {}}},  {"session timeout negative", {-60000.0, {}, {}, {}}},
      {"channel lifetime of 1 ms", {{}, 1u, {}, {}}},
  };
  for (const auto& c : cases) {
    TcpRelay relay(server_->port(), [&](std::string& chunk) { revise(chunk, c.revisions); });
    OpcUaClient client("opc.tcp://127.0.0.1:" + std::to_string(relay.port()) + "/test", OpcUaClientOptions{});
    ConnectionLog connection;
    auto connectionHandle = client.addConnectionCallback([&](bool up) { connection.add(up); });
    ASSERT_TRUE(connection.waitUp()) << c.name;

    const int messages = relay.clientMessages("MSG"), channels = relay.clientMessages("OPN");
    std::this_thread::sleep_for(1500ms);
    // At the floors, a keep-alive read or a renewal every 100 ms at most.
    EXPECT_LT(relay.clientMessages("MSG") - messages, 30) << c.name << ": requests while idle";
    // At one per 100 ms, 1500 ms allow about 15, so the limit of 30 leaves room for uneven timing.
    EXPECT_LT(relay.clientMessages("OPN") - channels, 30) << c.name << ": channel renewals";
    EXPECT_EQ(writeInt32(client, 7), UA_STATUSCODE_GOOD) << c.name;
    EXPECT_EQ(relay.connections(), 1) << c.name;
    EXPECT_EQ(connection.changes(), std::vector<bool>{true}) << c.name << ": the connection dropped";
  }
}
