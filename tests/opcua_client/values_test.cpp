// Value types, status names, node ids and URIs, time conversion, the type check and registration
// handles.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <future>
#include <sstream>
#include <thread>

#include "NodeOpcUaServer.hpp"
#include "corla/CorlaException.hpp"
#include "vantor/corla/opcua/DataValues.hpp"
#include "vantor/corla/opcua/NotificationQueue.hpp"
#include "vantor/corla/opcua/UriHelper.hpp"

using namespace vantor::corla::opcua;
using namespace vantor::corla::opcua::detail;
using namespace std::chrono_literals;

// Tests the building blocks under the client: ownership in UaCpp and variants, the type and status
// tables, node id and URI parsing, timestamps, the type check and the notification queue. Results
// are compared with fixed values, and malformed input must raise an exception. The status names
// are also checked against a list printed by a node-opcua script. The last test uses threads and
// promises to destroy a handle while its own call is running.
TEST(UaValues, DeepCopiesAreIndependentAndClearReleasesEverything) {
  const UA_String texts[2] = {UA_String_fromChars("north"), UA_String_fromChars("south")};
  UaCpp<UA_DataValue> original;
  ASSERT_EQ(UA_Variant_setArrayCopy(&original->value, texts, 2, &UA_TYPES[UA_TYPES_STRING]), UA_STATUSCODE_GOOD);
  original->hasValue = true;
  // s copies only the length and pointer, so this frees the bytes that texts still points to; the
  // variant must live on its own copies from here.
  for (UA_String s : texts) UA_String_clear(&s);

  UaCpp<UA_DataValue> copy(*original);
  auto* copied = static_cast<UA_String*>(copy->value.data);
  auto* kept = static_cast<UA_String*>(original->value.data);
  ASSERT_NE(copied, kept);
  // Distinct arrays are not enough: a shallow copy of each string would still share its
  // characters.
  ASSERT_NE(copied[0].data, kept[0].data);
  copied[0].data[0] = 'N';
  EXPECT_EQ(kept[0].data[0], 'n');

  UaCpp<UA_DataValue> moved(std::move(copy));
  // The moved-from value must be left empty, else both destructors would free the same array.
  EXPECT_TRUE(UA_Variant_isEmpty(&copy->value));
  EXPECT_EQ(static_cast<UA_String*>(moved->value.data)[0].data[0], 'N');

  // A variant that does not own its data leaves it alone when cleared.
  UA_Int32 field = 7;
  UA_Variant view;
  UA_Variant_setScalar(&view, &field, &UA_TYPES[UA_TYPES_INT32]);
  // field is on the stack, and without this flag the clear would try to free it.
  view.storageType = UA_VARIANT_DATA_NODELETE;
  UA_Variant_clear(&view);
  EXPECT_EQ(field, 7);
}

TEST(UaValues, TypeTableHasTheStandardIndices) {
  EXPECT_STREQ(UA_TYPES[UA_TYPES_BOOLEAN].typeName, "Boolean");
  EXPECT_EQ(UA_TYPES_BOOLEAN, 0);
  EXPECT_EQ(UA_TYPES_INT16, 3);
  EXPECT_EQ(UA_TYPES_UINT16, 4);
  EXPECT_EQ(UA_TYPES_INT32, 5);
  EXPECT_EQ(UA_TYPES_DOUBLE, 10);
  // The table has no gaps: the type at index i has numeric id i + 1, such as Double at index 10
  // with id 11.
  for (int i = 0; i < UA_TYPES_COUNT; ++i) {
    EXPECT_EQ(UA_TYPES[i].typeId.identifier.numeric, static_cast<UA_UInt32>(i + 1)) << UA_TYPES[i].typeName;
  }
  EXPECT_STREQ(UA_TYPES[UA_TYPES_DOUBLE].typeName, "Double");
  EXPECT_EQ(UA_TYPES[UA_TYPES_DOUBLE].memSize, sizeof(double));
}

TEST(UaValues, StatusCodeNames) {
  EXPECT_STREQ(UA_StatusCode_name(UA_STATUSCODE_GOOD), "Good");
  EXPECT_STREQ(UA_StatusCode_name(UA_STATUSCODE_BADTYPEMISMATCH), "BadTypeMismatch");
  EXPECT_STREQ(UA_StatusCode_name(UA_STATUSCODE_BADTYPEMISMATCH | 0x0400), "BadTypeMismatch") << "info bits ignored";
  EXPECT_STREQ(UA_StatusCode_name(0x80FF0000), "Unknown StatusCode");

  // Every code node-opcua knows has the same name here.
  std::istringstream lines(opcua_test::runNodeScript("status-codes.js", "", std::chrono::seconds(60)));
  int compared = 0;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string tag, name;
    unsigned long value = 0;
    // Only lines with CODE, a decimal value and a name count. Other output of the script is passed
    // over, and so are values with any of the low 16 bits set.
    if (!(words >> tag >> value >> name) || tag != "CODE" || (value & 0xFFFF) != 0) continue;
    EXPECT_STREQ(UA_StatusCode_name(static_cast<UA_StatusCode>(value)), name.c_str()) << std::hex << value;
    ++compared;
  }
  // Without this, a script that printed no codes would pass unnoticed.
  EXPECT_GT(compared, 200);
}

TEST(NodeIds, TextFormsRoundTrip) {
  // The numbers include the largest allowed, 65535 for a namespace and 4294967295 for a numeric
  // id. In s=a b;c=d the identifier runs to the end of the text, so the later separators belong to
  // it.
  for (const char* text : {"i=2259", "ns=1;i=4294967295", "ns=1;s=Cp.status", "ns=65535;s=a b;c=d",
                           "ns=3;g=72962b91-fa75-4ae6-8d28-b404dc7daf63", "ns=2;b=AQID/w=="}) {
    EXPECT_EQ(nodeIdToString(*parseNodeId(text)), text);
  }
  // Namespace 0 is left out when writing, so this form does not come back as it was given.
  EXPECT_EQ(nodeIdToString(*parseNodeId("ns=0;i=85")), "i=85");
  const UaCpp<UA_NodeId> guid = parseNodeId("g=72962B91-FA75-4AE6-8D28-B404DC7DAF63");
  EXPECT_EQ(guid->identifier.guid.data1, 0x72962b91u);
  EXPECT_EQ(guid->identifier.guid.data4[7], 0x63);

  // Among these are numbers out of range (70000, -1, 4294967296), missing parts, a short GUID, and
  // base64 of a wrong length or with padding in the middle.
  for (const char* bad : {"", "i=", "s=", "ns=1", "ns=1;", "ns=70000;i=1", "ns=-1;i=1", "i=abc", "i=4294967296", "x=1",
                          "g=72962b91-fa75-4ae6-8d28", "g=zz962b91-fa75-4ae6-8d28-b404dc7daf63", "b=abc", "b=a=bc"}) {
    EXPECT_THROW(parseNodeId(bad), std::invalid_argument) << '"' << bad << '"';
  }
}

TEST(NodeIds, UriGivesEndpointAndNodesInOrder) {
  // The query must be split at & before percent-decoding: %26 then puts an & inside the second id,
  // while decoding first would cut that id in two.
  const std::string uri = "opc.ps://127.0.0.1:4840/dome?ns=1;s=Cp.status&ns=1;s=Cp%26temperature&i=2259";
  EXPECT_TRUE(UriHelper::isPubSubUri(uri));
  EXPECT_FALSE(UriHelper::isPubSubUri("rux.ps://127.0.0.1:4840/dome"));
  EXPECT_EQ(UriHelper::getEndpoint(uri), "opc.tcp://127.0.0.1:4840/dome");

  const auto ids = getNodeIds(uri);
  ASSERT_EQ(ids.size(), 3u);
  EXPECT_EQ(nodeIdToString(**ids[0]), "ns=1;s=Cp.status");
  EXPECT_EQ(nodeIdToString(**ids[1]), "ns=1;s=Cp&temperature");
  EXPECT_EQ(nodeIdToString(**ids[2]), "i=2259");
  EXPECT_TRUE(getNodeIds("opc.ps://h:1/p").empty());

  try {
    // One malformed id refuses the whole URI, even after a good one.
    getNodeIds("opc.ps://h:1/p?ns=1;s=ok&ns=1;q=bad");
    FAIL() << "accepted a malformed node id";
  } catch (const std::invalid_argument& e) {
    EXPECT_NE(std::string(e.what()).find("ns=1;q=bad"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("opc.ps://h:1/p"), std::string::npos) << e.what();
  }
  EXPECT_THROW(getNodeIds("opc.ps://h:1/p?s=a%2"), std::invalid_argument);
  EXPECT_THROW(getNodeIds("not a uri"), std::invalid_argument);
}

TEST(DataValues, UnixTimestamps) {
  // The first argument counts ticks of 100 ns and the second adds units of 10 ps: 15000000 ticks
  // past the epoch are 1.5 s, and 5000 units are 50 ns.
  EXPECT_DOUBLE_EQ(unixTimestamp(UA_DATETIME_UNIX_EPOCH + 15000000, 0), 1.5);
  EXPECT_DOUBLE_EQ(unixTimestamp(UA_DATETIME_UNIX_EPOCH, 5000), 50e-9);
  EXPECT_DOUBLE_EQ(unixTimestamp(UA_DATETIME_UNIX_EPOCH - 5000000, 0), -0.5);
  EXPECT_DOUBLE_EQ(unixTimestamp(UA_DATETIME_UNIX_EPOCH + 17000000000000000LL + 1, 9999),
                   1700000000.0 + 100e-9 + 99.99e-9);
  EXPECT_EQ(unixTimestamp(0, 0), 0.0) << "no time";
  // The ends of the range a server may send (overflowed before; the asan preset shows it).
  EXPECT_DOUBLE_EQ(unixTimestamp(INT64_MIN, 0), -922337203685.4775808 - 11644473600.0);
  EXPECT_DOUBLE_EQ(unixTimestamp(INT64_MAX, 0), 922337203685.4775807 - 11644473600.0);

  UA_DataValue results[3];
  for (auto& dv : results) UA_DataValue_init(&dv);
  UA_ReadResponse response{};
  response.results = results;
  response.resultsSize = 3;
  EXPECT_EQ(maxDataTimestamp(response), 0.0);
  results[0].serverTimestamp = UA_DATETIME_UNIX_EPOCH + 90000000;  // 9 s, server only
  results[0].hasServerTimestamp = true;
  results[1].sourceTimestamp = UA_DATETIME_UNIX_EPOCH + 30000000;  // 3 s
  results[1].hasSourceTimestamp = true;
  results[2].sourceTimestamp = UA_DATETIME_UNIX_EPOCH + 20000000;  // 2 s, and a server time of 10 s
  results[2].hasSourceTimestamp = true;
  results[2].serverTimestamp = UA_DATETIME_UNIX_EPOCH + 100000000;
  results[2].hasServerTimestamp = true;
  EXPECT_DOUBLE_EQ(maxDataTimestamp(response), 3.0) << "server timestamps do not count";
  // The times stay in the fields, so this shows that the flags alone decide what counts.
  results[1].hasSourceTimestamp = results[2].hasSourceTimestamp = false;
  EXPECT_EQ(maxDataTimestamp(response), 0.0);
}

TEST(DataValues, TypeCheckAcceptsOneScalarOfTheExpectedTypeOnly) {
  UA_Int32 i32 = 1;
  UA_UInt32 u32 = 1;
  UA_Int32 pair[2] = {1, 2};
  const auto scalar = [](void* p, const UA_DataType* type) {
    UA_Variant v;
    UA_Variant_setScalar(&v, p, type);
    return v;
  };
  UA_Variant empty;
  UA_Variant_init(&empty);
  UA_Variant array = scalar(pair, &UA_TYPES[UA_TYPES_INT32]);
  // Type and data pointer now match a good scalar, and only the length tells them apart.
  array.arrayLength = 2;
  UA_Variant typeWithoutData;
  UA_Variant_init(&typeWithoutData);
  // Would pass a check of the type alone, and reading its value would follow a null pointer.
  typeWithoutData.type = &UA_TYPES[UA_TYPES_INT32];

  const std::string label = "::kupolrax::CpMeasurements.status";
  EXPECT_NO_THROW(
      binding::EnsureCorrectType(label, scalar(&i32, &UA_TYPES[UA_TYPES_INT32]), &UA_TYPES[UA_TYPES_INT32]));
  for (const UA_Variant& refused : {scalar(&u32, &UA_TYPES[UA_TYPES_UINT32]), empty, array, typeWithoutData}) {
    try {
      binding::EnsureCorrectType(label, refused, &UA_TYPES[UA_TYPES_INT32]);
      ADD_FAILURE() << "accepted";
    } catch (const vantor::corla::CorlaException& e) {
      // rfind from position 0 can match only at the very start, so the message must begin with the
      // label.
      EXPECT_EQ(std::string(e.what()).rfind(label, 0), 0u) << e.what();
    }
  }
}

TEST(NotificationQueue, HandlesEndTheirCallsAndWaitForARunningOne) {
  NotificationQueue<std::function<void(int)>> queue;
  int removals = 0;
  queue.setRemovalHook([&] { ++removals; });
  std::vector<int> first, second;
  auto a = queue.add([&](int v) { first.push_back(v); });
  auto b = queue.add([&](int v) { second.push_back(v); });
  queue.notifyAll(1);
  // Ends the calls to the second callback, so the 2 reaches only the first, and runs the removal
  // hook once.
  b.reset();
  queue.notifyAll(2);
  EXPECT_EQ(first, (std::vector<int>{1, 2}));
  EXPECT_EQ(second, (std::vector<int>{1}));
  EXPECT_EQ(removals, 1);
  EXPECT_EQ(queue.entries().size(), 1u);

  // A callback may drop its own handle.
  NotificationQueue<std::function<void()>>::Handle self;
  int calls = 0;
  NotificationQueue<std::function<void()>> selfQueue;
  self = selfQueue.add([&] {
    ++calls;
    // A reset that waited for the running call here would wait for itself and hang.
    self.reset();
  });
  selfQueue.notifyAll();
  selfQueue.notifyAll();
  EXPECT_EQ(calls, 1);

  // Destroying a handle on another thread waits until its running call returns.
  NotificationQueue<std::function<void()>> slowQueue;
  std::promise<void> entered, release;
  std::atomic<bool> callReturned{false};
  auto slow = slowQueue.add([&] {
    entered.set_value();
    release.get_future().wait();
    callReturned = true;
  });
  std::thread caller([&] { slowQueue.notifyAll(); });
  // Makes sure the reset below meets a call under way and not one yet to start.
  entered.get_future().wait();
  std::thread releaser([&] {
    // Gives the reset time to reach its wait. The callback is held until the release, so a reset
    // that returned early would find callReturned still false.
    std::this_thread::sleep_for(100ms);
    release.set_value();
  });
  slow.reset();
  EXPECT_TRUE(callReturned);
  caller.join();
  releaser.join();
}
