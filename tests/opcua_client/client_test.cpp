// The OPC UA client against a real, independent server (node-opcua).

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "../opcua_binding/LogCapture.hpp"
#include "Int32Node.hpp"
#include "NodeOpcUaServer.hpp"
#include "TcpRelay.hpp"
#include "vantor/corla/opcua/DataValues.hpp"
#include "vantor/corla/opcua/OpcUaClient.hpp"

using namespace vantor::corla::opcua;
using namespace vantor::corla::opcua::detail;
using namespace std::chrono_literals;
using opcua_test::NodeOpcUaServer;

namespace {

constexpr auto kWait = 10s;

std::chrono::steady_clock::time_point in(std::chrono::milliseconds d) { return std::chrono::steady_clock::now() + d; }

NodeIdPtr node(const std::string& name) { return std::make_shared<UaCpp<UA_NodeId>>(parseNodeId("ns=1;s=" + name)); }

std::vector<NodeIdPtr> nodes(const std::vector<std::string>& names) {
  std::vector<NodeIdPtr> ids;
  for (const auto& n : names) ids.push_back(node(n));
  return ids;
}

UaCpp<UA_ReadResponse> read(OpcUaClient& client, const std::vector<NodeIdPtr>& ids,
                            std::chrono::milliseconds timeout = kWait) {
  const auto readIds = client.makeReadValueIds(ids);
  auto f = client.readValuesAsync(readIds.data(), readIds.size(), in(timeout));
  EXPECT_EQ(f.wait_for(boost::chrono::milliseconds(timeout.count() + 2000)), boost::future_status::ready);
  return f.get();
}

// A write of one scalar to a node; the value is copied into the data value.
struct Write {
  NodeIdPtr node;
  UaCpp<UA_DataValue> value;

  template <class T>
  Write(const std::string& name, const T& v, const UA_DataType* type) : node(::node(name)) {
    UA_Variant_setScalarCopy(&value->value, &v, type);
    value->hasValue = true;
  }
};

UaCpp<UA_WriteResponse> write(OpcUaClient& client, std::vector<Write>& writes) {
  std::vector<UA_WriteValue> values(writes.size());
  for (std::size_t i = 0; i < writes.size(); ++i) {
    UA_WriteValue_init(&values[i]);
    values[i].nodeId = **writes[i].node;
    values[i].attributeId = UA_ATTRIBUTEID_VALUE;
    values[i].value = *writes[i].value;
  }
  auto f = client.writeValuesAsync(values.data(), values.size(), in(kWait));
  // The request is encoded already: scribbling over the values must not matter.
  std::memset(static_cast<void*>(values.data()), 0xAB, values.size() * sizeof(UA_WriteValue));
  EXPECT_EQ(f.wait_for(boost::chrono::seconds(12)), boost::future_status::ready);
  return f.get();
}

UA_String text(const char* s) { return UA_String{std::strlen(s), reinterpret_cast<UA_Byte*>(const_cast<char*>(s))}; }

// Collects values delivered to a callback and lets a test wait for a condition on them.
template <class T>
class Recorder {
 public:
  void add(T value) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      values_.push_back(std::move(value));
    }
    changed_.notify_all();
  }
  bool waitFor(const std::function<bool(const std::vector<T>&)>& done, std::chrono::milliseconds timeout = kWait) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return done(values_); });
  }
  std::vector<T> values() {
    std::lock_guard<std::mutex> lock(mutex_);
    return values_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<T> values_;
};

bool waitConnected(OpcUaClient& client) {
  const auto until = std::chrono::steady_clock::now() + kWait;
  while (!client.isConnected() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
  return client.isConnected();
}

class ClientAgainstServer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = new NodeOpcUaServer(); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  static NodeOpcUaServer* server_;
};
NodeOpcUaServer* ClientAgainstServer::server_ = nullptr;

}  // namespace

TEST_F(ClientAgainstServer, WritesAndReadsNodesOfEveryTypeInOneRequestEach) {
  OpcUaClient client(server_->endpoint());
  const UA_Boolean b = true;
  const UA_Int16 i16 = -12345;
  const UA_UInt16 u16 = 65535;
  const UA_Int32 i32 = std::numeric_limits<UA_Int32>::min();
  const UA_Double d = 3.25;
  const UA_String s = text("dome");
  std::vector<Write> writes;
  writes.emplace_back("Boolean", b, &UA_TYPES[UA_TYPES_BOOLEAN]);
  writes.emplace_back("Int16", i16, &UA_TYPES[UA_TYPES_INT16]);
  writes.emplace_back("UInt16", u16, &UA_TYPES[UA_TYPES_UINT16]);
  writes.emplace_back("Int32", i32, &UA_TYPES[UA_TYPES_INT32]);
  writes.emplace_back("Double", d, &UA_TYPES[UA_TYPES_DOUBLE]);
  writes.emplace_back("String", s, &UA_TYPES[UA_TYPES_STRING]);

  auto written = write(client, writes);
  EXPECT_EQ(written->responseHeader.serviceResult, UA_STATUSCODE_GOOD);
  ASSERT_EQ(written->resultsSize, writes.size());
  for (std::size_t i = 0; i < writes.size(); ++i) EXPECT_EQ(written->results[i], UA_STATUSCODE_GOOD) << i;

  auto response = read(client, nodes({"Boolean", "Int16", "UInt16", "Int32", "Double", "String"}));
  ASSERT_EQ(response->responseHeader.serviceResult, UA_STATUSCODE_GOOD);
  ASSERT_EQ(response->resultsSize, 6u);
  const UA_DataValue* r = response->results;
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_TRUE(r[i].hasSourceTimestamp && r[i].hasServerTimestamp) << i;
    EXPECT_TRUE(UA_Variant_hasScalarType(&r[i].value, writes[i].value->value.type)) << i;
  }
  EXPECT_EQ(*static_cast<UA_Boolean*>(r[0].value.data), b);
  EXPECT_EQ(*static_cast<UA_Int16*>(r[1].value.data), i16);
  EXPECT_EQ(*static_cast<UA_UInt16*>(r[2].value.data), u16);
  EXPECT_EQ(*static_cast<UA_Int32*>(r[3].value.data), i32);
  EXPECT_EQ(*static_cast<UA_Double*>(r[4].value.data), d);
  EXPECT_TRUE(UA_String_equal(static_cast<UA_String*>(r[5].value.data), &s));
}

TEST_F(ClientAgainstServer, PartialFailuresNameTheirStatusAndSpareTheOtherNodes) {
  OpcUaClient client(server_->endpoint());
  const UA_Double wrongForInt32 = 1.5;
  const UA_Double fine = 2.5;
  std::vector<Write> writes;
  writes.emplace_back("Int32", wrongForInt32, &UA_TYPES[UA_TYPES_DOUBLE]);
  writes.emplace_back("Double", fine, &UA_TYPES[UA_TYPES_DOUBLE]);
  auto written = write(client, writes);
  EXPECT_EQ(written->responseHeader.serviceResult, UA_STATUSCODE_GOOD);
  ASSERT_EQ(written->resultsSize, 2u);
  EXPECT_STREQ(UA_StatusCode_name(written->results[0]), "BadTypeMismatch");
  EXPECT_EQ(written->results[1], UA_STATUSCODE_GOOD);

  auto response = read(client, nodes({"Double", "NoSuchNode"}));
  ASSERT_EQ(response->resultsSize, 2u);
  EXPECT_EQ(*static_cast<UA_Double*>(response->results[0].value.data), fine);
  EXPECT_STREQ(UA_StatusCode_name(response->results[1].status), "BadNodeIdUnknown");
  EXPECT_TRUE(UA_Variant_isEmpty(&response->results[1].value));
}

TEST_F(ClientAgainstServer, SourceTimestampAndPicosecondsAreKept) {
  OpcUaClient client(server_->endpoint());
  const UA_Double value = 7.0;
  std::vector<Write> writes;
  writes.emplace_back("Double", value, &UA_TYPES[UA_TYPES_DOUBLE]);
  UA_DataValue& dv = *writes[0].value;
  dv.sourceTimestamp = UA_DATETIME_UNIX_EPOCH + 15000000;  // 1.5 s after the Unix epoch
  dv.sourcePicoseconds = 5000;                             // and 50 ns
  dv.hasSourceTimestamp = dv.hasSourcePicoseconds = true;
  ASSERT_EQ(write(client, writes)->results[0], UA_STATUSCODE_GOOD);

  auto response = read(client, nodes({"Double"}));
  const UA_DataValue& back = response->results[0];
  EXPECT_EQ(back.sourceTimestamp, UA_DATETIME_UNIX_EPOCH + 15000000);
  EXPECT_TRUE(back.hasSourcePicoseconds);
  EXPECT_EQ(back.sourcePicoseconds, 5000);
  EXPECT_DOUBLE_EQ(maxDataTimestamp(*response), 1.5 + 50e-9);
}

TEST_F(ClientAgainstServer, MonitoredItemDeliversEachChangeUntilItsHandleGoes) {
  OpcUaClient client(server_->endpoint());
  Recorder<UA_Int32> seen;
  auto handle = client.monitor(**node("Int32"), 0, [&](const UA_DataValue& dv) {
    if (UA_Variant_hasScalarType(&dv.value, &UA_TYPES[UA_TYPES_INT32]))
      seen.add(*static_cast<UA_Int32*>(dv.value.data));
  });
  ASSERT_TRUE(seen.waitFor([](const auto& v) { return !v.empty(); })) << "no initial value";

  for (UA_Int32 v : {101, 102, 103}) {
    std::vector<Write> writes;
    writes.emplace_back("Int32", v, &UA_TYPES[UA_TYPES_INT32]);
    ASSERT_EQ(write(client, writes)->results[0], UA_STATUSCODE_GOOD);
    ASSERT_TRUE(seen.waitFor([v](const auto& values) { return values.back() == v; })) << v;
  }

  handle.reset();
  const std::size_t before = seen.values().size();
  std::vector<Write> writes;
  writes.emplace_back("Int32", UA_Int32{104}, &UA_TYPES[UA_TYPES_INT32]);
  ASSERT_EQ(write(client, writes)->results[0], UA_STATUSCODE_GOOD);
  EXPECT_FALSE(seen.waitFor([before](const auto& v) { return v.size() > before; }, 500ms));
}

TEST_F(ClientAgainstServer, ReadOfSlowNodeTimesOutWhileOtherRequestsGoOn) {
  OpcUaClient client(server_->endpoint());
  ASSERT_TRUE(waitConnected(client));
  const auto slowNode = nodes({"Slow"});  // read-value ids borrow their node ids
  const auto slowIds = client.makeReadValueIds(slowNode);
  const auto start = std::chrono::steady_clock::now();
  auto slow = client.readValuesAsync(slowIds.data(), slowIds.size(), in(800ms));  // the server needs 1500 ms

  auto fast = read(client, nodes({"Int32"}));
  EXPECT_EQ(fast->results[0].status, UA_STATUSCODE_GOOD);
  if (std::chrono::steady_clock::now() - start < 700ms) {
    EXPECT_NE(slow.wait_for(boost::chrono::milliseconds(0)), boost::future_status::ready) << "slow read finished early";
  }

  ASSERT_EQ(slow.wait_for(boost::chrono::seconds(5)), boost::future_status::ready);
  EXPECT_STREQ(UA_StatusCode_name(slow.get()->responseHeader.serviceResult), "BadTimeout");
  EXPECT_GE(std::chrono::steady_clock::now() - start, 800ms);
  // The late answer is dropped and the connection stays usable.
  std::this_thread::sleep_for(1000ms);
  EXPECT_EQ(read(client, nodes({"Int32"}))->responseHeader.serviceResult, UA_STATUSCODE_GOOD);
  EXPECT_TRUE(client.isConnected());
}

TEST_F(ClientAgainstServer, CallerWaitingUntilItsDeadlineSeesItsOwnTimeOut) {
  // The client gives a request up a little after its deadline, never at it, so a caller waiting
  // until the deadline always finds the future still pending.
  OpcUaClient client(server_->endpoint());
  ASSERT_TRUE(waitConnected(client));
  const auto slowNode = nodes({"Slow"});
  const auto slowIds = client.makeReadValueIds(slowNode);
  std::vector<boost::future<UaCpp<UA_ReadResponse>>> reads;
  std::vector<std::chrono::steady_clock::time_point> deadlines;
  for (int i = 0; i < 12; ++i) {
    deadlines.push_back(in(std::chrono::milliseconds(100 + 7 * i)));
    reads.push_back(client.readValuesAsync(slowIds.data(), slowIds.size(), deadlines.back()));
  }
  for (std::size_t i = 0; i < reads.size(); ++i) {
    std::this_thread::sleep_until(deadlines[i]);
    EXPECT_FALSE(reads[i].is_ready()) << "read " << i << " answered by the client at its caller's deadline";
  }
  for (auto& f : reads) {
    ASSERT_EQ(f.wait_for(boost::chrono::seconds(3)), boost::future_status::ready);
    EXPECT_STREQ(UA_StatusCode_name(f.get()->responseHeader.serviceResult), "BadTimeout");
  }
}

TEST_F(ClientAgainstServer, RefusedMonitoredItemReachesItsCallback) {
  OpcUaClient client(server_->endpoint());
  Recorder<UA_StatusCode> seen;
  auto handle = client.monitor(**node("NoSuchNode"), 0, [&](const UA_DataValue& dv) {
    EXPECT_FALSE(dv.hasValue);
    seen.add(dv.status);
  });
  ASSERT_TRUE(seen.waitFor([](const auto& v) { return !v.empty(); }));
  EXPECT_STREQ(UA_StatusCode_name(seen.values().front()), "BadNodeIdUnknown");
}

TEST_F(ClientAgainstServer, WriteWhoseDeadlineHasPassedIsStillSentAndAnswered) {
  // A caller that does not wait for the outcome passes a deadline of "now".
  OpcUaClient client(server_->endpoint());
  ASSERT_TRUE(waitConnected(client));
  UA_Int32 value = 515;
  UA_WriteValue w;
  UA_WriteValue_init(&w);
  const NodeIdPtr int32 = node("Int32");
  w.nodeId = **int32;
  w.attributeId = UA_ATTRIBUTEID_VALUE;
  UA_Variant_setScalar(&w.value.value, &value, &UA_TYPES[UA_TYPES_INT32]);
  w.value.value.storageType = UA_VARIANT_DATA_NODELETE;
  w.value.hasValue = true;
  auto f = client.writeValuesAsync(&w, 1, std::chrono::steady_clock::now());
  ASSERT_EQ(f.wait_for(boost::chrono::seconds(10)), boost::future_status::ready);
  auto written = f.get();
  ASSERT_EQ(written->resultsSize, 1u);
  EXPECT_EQ(written->results[0], UA_STATUSCODE_GOOD);
  EXPECT_EQ(*static_cast<UA_Int32*>(read(client, {int32})->results[0].value.data), 515);
}

TEST_F(ClientAgainstServer, CloseEndsTheSessionAndFailsLaterRequests) {
  OpcUaClient client(server_->endpoint());
  ASSERT_TRUE(waitConnected(client));
  client.close();
  EXPECT_FALSE(client.isConnected());
  const auto int32Node = nodes({"Int32"});
  const auto ids = client.makeReadValueIds(int32Node);
  auto f = client.readValuesAsync(ids.data(), ids.size(), in(1s));
  ASSERT_TRUE(f.is_ready());
  EXPECT_STREQ(UA_StatusCode_name(f.get()->responseHeader.serviceResult), "BadShutdown");
}

TEST(ClientRenewal, SecureChannelIsRenewedBeforeItExpires) {
  NodeOpcUaServer server;
  opcua_test::TcpRelay relay(server.port());  // sees the channel messages the client sends
  OpcUaClientOptions options;
  options.channelLifetime = 1000ms;  // the server grants its minimum, 2.5 s with node-opcua
  OpcUaClient client("opc.tcp://127.0.0.1:" + std::to_string(relay.port()) + "/test", options);
  Recorder<bool> connection;
  auto callback = client.addConnectionCallback([&](bool up) { connection.add(up); });
  ASSERT_TRUE(connection.waitFor([](const auto& v) { return !v.empty(); }));

  const auto until = std::chrono::steady_clock::now() + 6s;
  while (std::chrono::steady_clock::now() < until) {
    ASSERT_EQ(read(client, nodes({"Int32"}))->responseHeader.serviceResult, UA_STATUSCODE_GOOD);
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_GE(relay.clientMessages("OPN"), 3) << "one issue and at least two renewals";
  EXPECT_EQ(relay.connections(), 1);
  EXPECT_EQ(connection.values(), std::vector<bool>{true}) << "the connection dropped";
}

TEST(ClientReconnection, ServerThatStopsAnsweringIsDroppedAfterTheKeepAlive) {
  NodeOpcUaServer server;
  OpcUaClientOptions options;
  options.keepAliveInterval = 300ms;
  options.connectTimeout = 1000ms;
  options.reconnectMaxDelay = 300ms;
  OpcUaClient client(server.endpoint(), options);
  Recorder<bool> connection;
  auto callback = client.addConnectionCallback([&](bool up) { connection.add(up); });
  ASSERT_TRUE(connection.waitFor([](const auto& v) { return v == std::vector<bool>{true}; }));

  server.pause();  // the socket stays open; only the keep-alive can tell
  const bool dropped = connection.waitFor([](const auto& v) { return v == std::vector<bool>{true, false}; }, 5s);
  server.resume();
  ASSERT_TRUE(dropped);
  EXPECT_TRUE(connection.waitFor([](const auto& v) { return v == std::vector<bool>{true, false, true}; }));
  EXPECT_EQ(read(client, nodes({"Int32"}))->responseHeader.serviceResult, UA_STATUSCODE_GOOD);
}

TEST(ClientReconnection, SessionClosedByTheServerOverALiveConnection) {
  // Without a subscription only the answers to requests can tell that the session is gone.
  NodeOpcUaServer server;
  OpcUaClientOptions options;
  options.keepAliveInterval = 300ms;
  OpcUaClient client(server.endpoint(), options);
  Recorder<bool> connection;
  auto callback = client.addConnectionCallback([&](bool up) { connection.add(up); });
  ASSERT_TRUE(connection.waitFor([](const auto& v) { return v == std::vector<bool>{true}; }));

  ASSERT_EQ(server.closeSessions(), 1);
  ASSERT_TRUE(connection.waitFor([](const auto& v) {
    return v == std::vector<bool>{true, false, true};
  })) << "the session was not made again";
  EXPECT_EQ(read(client, nodes({"Int32"}))->responseHeader.serviceResult, UA_STATUSCODE_GOOD);

  // With a monitored item, the item comes back on the new session.
  Recorder<UA_Int32> seen;
  auto item = client.monitor(**node("Int32"), 0, [&](const UA_DataValue& dv) {
    if (UA_Variant_hasScalarType(&dv.value, &UA_TYPES[UA_TYPES_INT32]))
      seen.add(*static_cast<UA_Int32*>(dv.value.data));
  });
  ASSERT_TRUE(seen.waitFor([](const auto& v) { return !v.empty(); }));
  ASSERT_EQ(server.closeSessions(), 1);
  ASSERT_TRUE(connection.waitFor([](const auto& v) { return v.size() == 5 && v.back(); }));
  std::vector<Write> writes;
  writes.emplace_back("Int32", UA_Int32{777}, &UA_TYPES[UA_TYPES_INT32]);
  ASSERT_EQ(write(client, writes)->results[0], UA_STATUSCODE_GOOD);
  EXPECT_TRUE(seen.waitFor([](const auto& v) { return v.back() == 777; }));
}

TEST(ClientReconnection, ServerKilledAndRestarted) {
  NodeOpcUaServer server;
  OpcUaClientOptions options;
  options.reconnectMaxDelay = 500ms;
  OpcUaClient client(server.endpoint(), options);
  Recorder<bool> connection;
  auto connectionHandle = client.addConnectionCallback([&](bool up) { connection.add(up); });
  Recorder<UA_Int32> seen;
  auto item = client.monitor(**node("Int32"), 0, [&](const UA_DataValue& dv) {
    if (UA_Variant_hasScalarType(&dv.value, &UA_TYPES[UA_TYPES_INT32]))
      seen.add(*static_cast<UA_Int32*>(dv.value.data));
  });
  ASSERT_TRUE(connection.waitFor([](const auto& v) { return v == std::vector<bool>{true}; }));
  ASSERT_TRUE(seen.waitFor([](const auto& v) { return !v.empty(); }));

  // A request in flight when the server goes fails at once, long before its deadline.
  const auto slowNode = nodes({"Slow"});
  const auto slowIds = client.makeReadValueIds(slowNode);
  auto inFlight = client.readValuesAsync(slowIds.data(), slowIds.size(), in(20s));
  std::this_thread::sleep_for(200ms);
  server.kill();
  ASSERT_EQ(inFlight.wait_for(boost::chrono::seconds(5)), boost::future_status::ready);
  EXPECT_STREQ(UA_StatusCode_name(inFlight.get()->responseHeader.serviceResult), "BadConnectionClosed");
  ASSERT_TRUE(connection.waitFor([](const auto& v) { return v == std::vector<bool>{true, false}; }));

  // A request made during the outage waits for the new session.
  const auto int32Node = nodes({"Int32"});
  const auto ids = client.makeReadValueIds(int32Node);
  auto duringOutage = client.readValuesAsync(ids.data(), ids.size(), in(30s));
  server.restart();
  ASSERT_TRUE(connection.waitFor([](const auto& v) { return v == std::vector<bool>{true, false, true}; }, 30s));
  ASSERT_EQ(duringOutage.wait_for(boost::chrono::seconds(10)), boost::future_status::ready);
  EXPECT_EQ(duringOutage.get()->responseHeader.serviceResult, UA_STATUSCODE_GOOD);

  // The monitored item is back: a new value written after the restart is delivered.
  std::vector<Write> writes;
  writes.emplace_back("Int32", UA_Int32{4242}, &UA_TYPES[UA_TYPES_INT32]);
  ASSERT_EQ(write(client, writes)->results[0], UA_STATUSCODE_GOOD);
  EXPECT_TRUE(seen.waitFor([](const auto& v) { return v.back() == 4242; }));
}

// A client still held when the process exits (as by a Python program's live subscriber): its
// threads end before the static objects go, so that a connection lost during the teardown (here the
// server killed by a static object that goes after them) is no longer noticed, or logged through
// a logging library that may be gone.
TEST(ClientExit, ThreadsOfAClientHeldAtExitEndBeforeTheStaticObjects) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a forked child would lack the logging library's threads
  EXPECT_EXIT(
      {
        // Made before the client's threads start, so destroyed after they are ended.
        static std::atomic<bool> delivered{false};
        static OpcUaClient::MonitoredItemHandle item;
        static std::shared_ptr<OpcUaClient> held;
        struct ServerKiller {
          std::unique_ptr<NodeOpcUaServer> server = std::make_unique<NodeOpcUaServer>();
          ~ServerKiller() {
            server->kill();
            std::this_thread::sleep_for(500ms);  // long enough for a running client to notice
            std::fputs("server killed\n", stderr);
          }
        };
        static ServerKiller killer;
        held = std::make_shared<OpcUaClient>(killer.server->endpoint());
        item = held->monitor(**node("Int32"), 0, [](const UA_DataValue&) { delivered = true; });
        const auto end = in(kWait);
        while (!delivered && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(10ms);
        std::fputs(delivered ? "subscribed\n" : "no data\n", stderr);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0),
      ::testing::AllOf(::testing::ContainsRegex("subscribed\n(.|\n)*server killed"),
                       ::testing::Not(::testing::HasSubstr("lost"))));
}

namespace {

// The client on a relay to `server`, as its endpoint.
std::string through(const opcua_test::TcpRelay& relay) {
  return "opc.tcp://127.0.0.1:" + std::to_string(relay.port()) + "/test";
}

// The message type of a whole service chunk ("MSG", final) and its type id; 0 for anything else.
std::uint16_t serviceType(const std::string& chunk) {
  if (chunk.size() < 28 || chunk.compare(0, 4, "MSGF") != 0 || chunk[24] != 0x01 || chunk[25] != 0x00) return 0;
  return static_cast<std::uint16_t>(static_cast<unsigned char>(chunk[26]) | static_cast<unsigned char>(chunk[27]) << 8);
}

// The timeoutHint of a request chunk: its header follows the type id (the authentication token, a
// node id of any encoding, then timestamp, handle, diagnostics and audit entry id).
std::uint32_t timeoutHintOf(const std::string& chunk) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(chunk.at(i))); };
  const auto u32 = [&](std::size_t i) { return byte(i) | byte(i + 1) << 8 | byte(i + 2) << 16 | byte(i + 3) << 24; };
  std::size_t at = 28;
  switch (byte(at)) {
    case 0x00:
      at += 2;
      break;
    case 0x01:
      at += 4;
      break;
    case 0x02:
      at += 7;
      break;
    case 0x04:
      at += 19;
      break;
    default:
      at += 7 + u32(at + 3);
      break;  // string or byte string
  }
  at += 8 + 4 + 4;                                  // timestamp, handle, diagnostics
  at += 4 + (u32(at) == 0xFFFFFFFF ? 0 : u32(at));  // audit entry id
  return u32(at);
}

}  // namespace

TEST_F(ClientAgainstServer, TimeoutHintIsTheCallersTimeOut) {
  // A server may drop a request its caller has given up on: the hint must not outlast the caller.
  std::mutex mutex;
  std::vector<std::uint32_t> writeHints;
  opcua_test::TcpRelay relay(server_->port(), nullptr, [&](const std::string& chunk) {
    if (serviceType(chunk) != 673) return;  // Write
    std::lock_guard<std::mutex> lock(mutex);
    writeHints.push_back(timeoutHintOf(chunk));
  });
  OpcUaClient client(through(relay));
  ASSERT_TRUE(waitConnected(client));
  UA_Int32 value = 1;
  UA_WriteValue w;
  UA_WriteValue_init(&w);
  const NodeIdPtr int32 = node("Int32");
  w.nodeId = **int32;
  w.attributeId = UA_ATTRIBUTEID_VALUE;
  UA_Variant_setScalar(&w.value.value, &value, &UA_TYPES[UA_TYPES_INT32]);
  w.value.hasValue = true;
  ASSERT_EQ(client.writeValuesAsync(&w, 1, in(3000ms)).get()->responseHeader.serviceResult, UA_STATUSCODE_GOOD);
  // Nobody waits for this one: the client's own time-out for such requests.
  ASSERT_EQ(client.writeValuesAsync(&w, 1, std::chrono::steady_clock::now()).get()->responseHeader.serviceResult,
            UA_STATUSCODE_GOOD);
  std::lock_guard<std::mutex> lock(mutex);
  ASSERT_EQ(writeHints.size(), 2u);
  EXPECT_LE(writeHints[0], 3000u);
  EXPECT_GT(writeHints[0], 2500u);
  const auto detached = static_cast<std::uint32_t>(OpcUaClientOptions{}.detachedRequestTimeout.count());
  EXPECT_LE(writeHints[1], detached);
  EXPECT_GT(writeHints[1], detached - 500);
}

TEST_F(ClientAgainstServer, PublishRefusedAsTooManyIsAskedAgain) {
  // A server that answers every Publish request outstanding with BadTooManyPublishRequests leaves
  // the client none outstanding: it must ask again, or nothing is ever delivered again.
  std::atomic<int> toRefuse{0};
  opcua_test::TcpRelay relay(server_->port(), [&](std::string& chunk) {
    if (serviceType(chunk) != 829 || toRefuse <= 0) return;  // Publish response
    --toRefuse;
    const std::uint32_t refused = UA_STATUSCODE_BADTOOMANYPUBLISHREQUESTS;
    for (int i = 0; i < 4; ++i) chunk[40 + i] = static_cast<char>((refused >> (8 * i)) & 0xFF);  // service result
  });
  OpcUaClient client(through(relay));
  opcua_test::Int32Values seen;
  auto item = client.monitor(**node("Int32"), 0, [&](const UA_DataValue& dv) { seen.add(dv); });
  ASSERT_EQ(opcua_test::writeInt32(client, 600), UA_STATUSCODE_GOOD);
  ASSERT_TRUE(seen.waitFor(600));

  toRefuse = 2;  // both requests the client keeps outstanding
  for (UA_Int32 v = 601; toRefuse > 0 && v < 700; ++v) {
    ASSERT_EQ(opcua_test::writeInt32(client, v), UA_STATUSCODE_GOOD);
    std::this_thread::sleep_for(100ms);
  }
  ASSERT_EQ(toRefuse, 0);
  ASSERT_EQ(opcua_test::writeInt32(client, 777), UA_STATUSCODE_GOOD);
  EXPECT_TRUE(seen.waitFor(777, 5s)) << "no Publish request outstanding any more";
}

TEST_F(ClientAgainstServer, SlowCallbackHoldsBackPublishingAndTheBacklogStaysBounded) {
  // 64 nodes change in every write; the server samples each about 20 times a second, over a
  // thousand changes a second in all, where the callback takes 2 ms for each. Without
  // back-pressure the client queues what the callback cannot take (some 800 more every second) and
  // keeps delivering long after the changes stop; with it, the server keeps what its queues of 16
  // per item hold and drops the rest.
  constexpr int kNodes = 64;
  constexpr std::size_t kBound = 40;
  OpcUaClientOptions options;
  options.maxCallbackBacklog = kBound;
  OpcUaClient client(server_->endpoint(), options);
  std::vector<NodeIdPtr> pool;
  for (int i = 0; i < kNodes; ++i) pool.push_back(node("Int32." + std::to_string(i)));
  std::atomic<int> delivered{0};
  opcua_test::Int32Values first;
  std::vector<OpcUaClient::MonitoredItemHandle> items;
  for (int i = 0; i < kNodes; ++i) {
    items.push_back(client.monitor(**pool[i], 0, [&, i](const UA_DataValue& dv) {
      std::this_thread::sleep_for(2ms);
      ++delivered;
      if (i == 0) first.add(dv);
    }));
  }
  OpcUaClient writer(server_->endpoint());
  ASSERT_TRUE(waitConnected(writer));
  std::vector<UA_WriteValue> writes(kNodes);
  UA_Int32 value = 0;
  const auto writeAll = [&] {
    for (int i = 0; i < kNodes; ++i) {
      UA_WriteValue_init(&writes[i]);
      writes[i].nodeId = **pool[i];
      writes[i].attributeId = UA_ATTRIBUTEID_VALUE;
      UA_Variant_setScalar(&writes[i].value.value, &value, &UA_TYPES[UA_TYPES_INT32]);
      writes[i].value.hasValue = true;
    }
    return writer.writeValuesAsync(writes.data(), writes.size(), in(kWait)).get()->responseHeader.serviceResult;
  };
  ASSERT_EQ(writeAll(), UA_STATUSCODE_GOOD);
  ASSERT_TRUE(first.waitFor(0));

  const auto until = std::chrono::steady_clock::now() + 3s;
  while (std::chrono::steady_clock::now() < until) {
    ++value;
    ASSERT_EQ(writeAll(), UA_STATUSCODE_GOOD);
  }
  const int atStop = delivered;
  ASSERT_TRUE(first.waitFor(value, 30s));
  // Left when the changes stopped: the bound, the answer that brings what the server's queues
  // kept meanwhile (up to 16 per item) and the changes of the next one.
  EXPECT_LE(delivered - atStop, 1300) << "rounds written: " << value << ", delivered by then: " << atStop;
}

TEST(ClientSubscription, SilentServerIsNoticedWithinTheSubscriptionKeepAlive) {
  // The session's own keep-alive (5 s, then as long again for its read) is far slower than the
  // subscription's (one answer a second at least).
  NodeOpcUaServer server;
  OpcUaClientOptions options;
  options.reconnectMaxDelay = 500ms;
  OpcUaClient client(server.endpoint(), options);
  Recorder<bool> connection;
  auto connectionHandle = client.addConnectionCallback([&](bool up) { connection.add(up); });
  opcua_test::Int32Values seen;
  auto item = client.monitor(**node("Int32"), 0, [&](const UA_DataValue& dv) { seen.add(dv); });
  ASSERT_EQ(opcua_test::writeInt32(client, 31), UA_STATUSCODE_GOOD);
  ASSERT_TRUE(seen.waitFor(31));

  server.pause();
  const auto paused = std::chrono::steady_clock::now();
  const bool lost = connection.waitFor([](const auto& v) { return v == std::vector<bool>{true, false}; }, 6s);
  const auto noticed = std::chrono::steady_clock::now() - paused;
  server.resume();
  ASSERT_TRUE(lost);
  EXPECT_LT(noticed, 3500ms);
  ASSERT_TRUE(connection.waitFor([](const auto& v) { return v == std::vector<bool>{true, false, true}; }, 20s));
  ASSERT_EQ(opcua_test::writeInt32(client, 32), UA_STATUSCODE_GOOD);
  EXPECT_TRUE(seen.waitFor(32));
}

TEST_F(ClientAgainstServer, RepeatedRefusalsAreLoggedWithinABudget) {
  // A server can refuse any number of monitored items at once; each refusal still reaches its
  // callback, but the log gets a bounded number of lines.
  opcua_binding_test::LogCapture log;
  OpcUaClient client(server_->endpoint());
  Recorder<UA_StatusCode> refusals;
  std::vector<NodeIdPtr> unknown;
  std::vector<OpcUaClient::MonitoredItemHandle> items;
  for (int i = 0; i < 60; ++i) {
    unknown.push_back(node("NoSuchNode." + std::to_string(i)));
    items.push_back(client.monitor(**unknown.back(), 0, [&](const UA_DataValue& dv) { refusals.add(dv.status); }));
  }
  ASSERT_TRUE(refusals.waitFor([](const auto& v) { return v.size() == 60; }));
  const std::size_t lines = log.count(log4cplus::ERROR_LOG_LEVEL, "Cannot monitor OPC UA node");
  EXPECT_GE(lines, 1u);
  EXPECT_LE(lines, 10u);
}
