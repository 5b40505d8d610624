// The OPC UA transport object: found by URI scheme, its defaults, its clients per endpoint, its
// I/O context, and creation of entities through a binding library with the factory signature.

#include <dlfcn.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>

#include <boost/asio/post.hpp>

#include "NodeOpcUaServer.hpp"
#include "tests/platform/counter.hpp"
#include "vantor/corla/TevraFactory.hpp"
#include "vantor/corla/opcua/OpcUaCorla.hpp"

using namespace vantor::corla;
using namespace vantor::corla::opcua::detail;
using vantor::corla::opcua::UriHelper;

// Tests the OPC UA transport object through its public interface: how it is shared, where its
// handlers run, how it goes down at process exit, how long its clients live and how an entity is
// created. The two names defined here lead the factory to the binding library and type used by the
// last test, which publishes to a real server and reads the value back through a client.
template <>
const char* CorlaTypeTraits<testlib::Counter, true>::libraryName = "testlib";
template <>
const char* CorlaTypeTraits<testlib::Counter, true>::name = "testlib_Counter";

namespace {

// Each call makes a new factory, yet the tests expect the same object every time. The cast gives
// null if the scheme leads to another transport class.
std::shared_ptr<OpcUaCorla> transport() {
  return std::dynamic_pointer_cast<OpcUaCorla>(TevraFactory().getCorla("opc.ps://127.0.0.1:1/x?i=1"));
}

}  // namespace

TEST(OpcUaTransport, IsTheSharedTransportOfTheOpcPsScheme) {
  auto corla = transport();
  ASSERT_TRUE(corla);
  EXPECT_EQ(corla, transport());
  EXPECT_EQ(corla->transportWord(), "opcua");
  EXPECT_EQ(corla->getDefaultProperties(),
            (Corla::Properties{{"opc.ps.usePollSubscriber", "0"}, {"opc.ps.pollingPeriodMs", "1000"}}));

  // Its I/O context runs on threads of its own.
  std::promise<std::thread::id> ranOn;
  boost::asio::post(corla->getIoContext(), [&] { ranOn.set_value(std::this_thread::get_id()); });
  auto id = ranOn.get_future();
  // The wait is bounded, so a context that runs nothing fails the test and does not hang it.
  ASSERT_EQ(id.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_NE(id.get(), std::this_thread::get_id());
}

// Held past main by work queued on its own context (as by the stop of a subscriber released last):
// at exit the handler under way ends before the static objects go, and the queued work is dropped,
// with what it holds.
TEST(OpcUaTransport, ProcessExitEndsItsThreadsFirst) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a forked child would lack the logging library's threads
  // The body runs in a child process. The second handler holds the transport in whose queue it
  // waits, so the reset does not destroy it. The loop waits until the first handler is running, so
  // that exit begins during its 200 ms sleep. exit() does not unwind the stack, so the handler's
  // reference to started stays valid. The output must show the end of the first handler, then the
  // drop of the second, and no run of the second.
  EXPECT_EXIT(
      {
        auto corla = std::make_shared<OpcUaCorla>(1);
        std::atomic<bool> started{false};
        boost::asio::post(corla->getIoContext(), [&started] {
          started = true;
          std::this_thread::sleep_for(std::chrono::milliseconds(200));
          std::fputs("finished its work\n", stderr);
        });
        struct Witness {
          ~Witness() { std::fputs("queued work dropped\n", stderr); }
        };
        boost::asio::post(corla->getIoContext(),
                          [corla, witness = std::make_shared<Witness>()] { std::fputs("queued work ran\n", stderr); });
        corla.reset();
        while (!started) std::this_thread::yield();
        std::exit(0);
      },
      ::testing::ExitedWithCode(0),
      ::testing::AllOf(::testing::ContainsRegex("finished its work\n(.|\n)*queued work dropped"),
                       ::testing::Not(::testing::HasSubstr("queued work ran"))));
}

TEST(OpcUaTransport, HandsOutOneClientPerEndpointWhileItIsHeld) {
  auto corla = transport();
  auto a = corla->getClient("opc.tcp://127.0.0.1:1/a", {});
  // The second pointer lives only for this statement, which leaves a as the sole holder in the
  // test.
  EXPECT_EQ(a, corla->getClient("opc.tcp://127.0.0.1:1/a", {}));
  auto b = corla->getClient("opc.tcp://127.0.0.1:1/b", {});
  EXPECT_NE(a, b);
  EXPECT_EQ(b->getEndpoint(), "opc.tcp://127.0.0.1:1/b");
  std::weak_ptr<OpcUaClient> gone = a;
  a.reset();
  EXPECT_TRUE(gone.expired()) << "the transport keeps no client alive";
  EXPECT_THROW(corla->getClient("http://127.0.0.1:1/a", {}), std::invalid_argument);
  EXPECT_THROW(corla->getClient("opc.tcp://[::1/a", {}), std::invalid_argument);
}

TEST(OpcUaTransport, CreatesEntitiesThroughTheBindingsFactory) {
  opcua_test::NodeOpcUaServer server;
  const std::string uri = "opc.ps://" + server.authority() + "/test?ns=1;s=Int32";
  TevraFactory factory;
  auto publisher = factory.getPublisher<testlib::Counter>(uri, {}, {{"opc.ps.pollingPeriodMs", "250"}});
  ASSERT_TRUE(publisher);
  EXPECT_EQ(publisher->getCorla(), transport());

  using Lookup = const char* (*)(ps::Publisher<testlib::Counter>*, const char*);
  // RTLD_NOLOAD gives a handle only for a library already loaded, so non-null shows that creating
  // the publisher loaded it.
  void* lib = dlopen("libcorla-opcua-testlib.so", RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(lib, nullptr);
  auto property = reinterpret_cast<Lookup>(dlsym(lib, "opcua_testlib_property"));
  // The caller's 250 replaces the default 1000, and the key the caller left out keeps its default
  // 0.
  EXPECT_STREQ(property(publisher.get(), "opc.ps.pollingPeriodMs"), "250");
  EXPECT_STREQ(property(publisher.get(), "opc.ps.usePollSubscriber"), "0");

  // A class the binding library does not know, so the publisher has to take the value through the
  // Counter interface.
  struct Value : testlib::Counter {
    std::unique_ptr<Counter> clone() const override { return std::make_unique<Value>(*this); }
    bool keyEquals(const Counter&) const override { return false; }
    std::unique_ptr<Counter> cloneKey() const override { return std::make_unique<Value>(); }
    bool hasKey() const override { return false; }
    long getValue() const override { return value; }
    void setValue(long v) override { value = v; }
    long value = 0;
  } sample;
  sample.value = 31;
  publisher->publish(sample, std::chrono::milliseconds(10000));

  auto client = transport()->getClient(UriHelper::getEndpoint(uri), {});
  const auto nodes = getNodeIds(uri);
  const auto ids = client->makeReadValueIds(nodes);
  // get() blocks until the answer is there, so the ids, passed as pointer and length, outlive the
  // request.
  auto response =
      client->readValuesAsync(ids.data(), ids.size(), std::chrono::steady_clock::now() + std::chrono::seconds(10))
          .get();
  ASSERT_EQ(response->resultsSize, 1u);
  EXPECT_EQ(*static_cast<UA_Int32*>(response->results[0].value.data), 31);
}
