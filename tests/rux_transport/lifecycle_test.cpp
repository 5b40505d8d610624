// Calls into the transport from its own callbacks, and shutting it down.

#include <dirent.h>
#include <signal.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "peer_process.hpp"
#include "recorder.hpp"
#include "vantor/corla/rux/RuxCorla.hpp"
#include "vantor/corla/util/util.hpp"

using namespace vantor::corla::rux::detail;
using namespace ruxtest;

namespace {

const std::string kTopic = "/t";

std::string ourTopicFrame() { return createFrame0(vantor::corla::util::topicNameHash(kTopic)); }

// A publisher registered with the transport; publish() sends one message on its topic.
struct LocalPublisher {
  explicit LocalPublisher(RuxCorla& corla) : dealer(corla.createDealer()), events(std::make_shared<Recorder>()) {
    corla.registerPublisher(endpoint, getSocketIdentity(*dealer), events, {});
    EXPECT_TRUE(events->waitForEvent(REGISTERED));
    uri = "rux.ps://" + corla.boundEndpoint(endpoint).substr(6) + kTopic;
  }
  void publish() {
    const auto more = zmq::send_flags::dontwait | zmq::send_flags::sndmore;
    (void)dealer->send(zmq::buffer(ourTopicFrame()), more);
    (void)dealer->send(zmq::str_buffer(""), more);
    (void)dealer->send(zmq::str_buffer("data"), zmq::send_flags::dontwait);
  }
  // Publishes until `done` holds (subscribers join a little after registering); bounded.
  template <class Predicate>
  bool publishUntil(Predicate done) {
    for (int i = 0; i < 1000; ++i) {
      if (done()) return true;
      publish();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
  }

  const std::string endpoint = "tcp://127.0.0.1:0";
  std::unique_ptr<zmq::socket_t> dealer;
  std::shared_ptr<Recorder> events;
  std::string uri;
};

// Threads of this process named `name`.
int threadsNamed(const std::string& name) {
  int count = 0;
  DIR* tasks = opendir("/proc/self/task");
  while (dirent* entry = readdir(tasks)) {
    std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
    std::string line;
    if (std::getline(comm, line) && line == name) ++count;
  }
  closedir(tasks);
  return count;
}

template <class Predicate>
bool eventually(Predicate predicate) {
  for (int i = 0; i < 1000 && !predicate(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return predicate();
}

}  // namespace

TEST(RuxCallbacks, RegisterAndUnregisterFromInsideACallbackTakeEffectAtOnce) {
  auto corla = std::make_shared<RuxCorla>();
  LocalPublisher publisher(*corla);
  auto second = std::make_shared<Recorder>();
  std::weak_ptr<Recorder> self;
  std::size_t secondRegisteredInside = 0;
  std::size_t unregisteredInside = 0;
  std::promise<void> callbackDone;
  auto first = std::make_shared<Recorder>([&](std::shared_ptr<zmq::socket_t>& socket, RuxCorlaEvent event) {
    if (event != POLLER_READABLE || unregisteredInside > 0) return;
    corla->registerSubscriber(publisher.uri, ourTopicFrame(), second);
    secondRegisteredInside = second->count(REGISTERED);
    corla->unregisterSubscriber(socket, self);
    unregisteredInside = self.lock()->count(UNREGISTERED);
    callbackDone.set_value();
  });
  self = first;
  corla->registerSubscriber(publisher.uri, ourTopicFrame(), first);
  auto done = callbackDone.get_future();
  ASSERT_TRUE(
      publisher.publishUntil([&] { return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  EXPECT_EQ(secondRegisteredInside, 1u);
  EXPECT_EQ(unregisteredInside, 1u);
  EXPECT_EQ(first->events(), (std::vector<RuxCorlaEvent>{REGISTERED, POLLER_READABLE, UNREGISTERED}));
  ASSERT_TRUE(publisher.publishUntil([&] { return !second->messages().empty(); }));  // the second one works
  EXPECT_EQ(first->count(POLLER_READABLE), 1u);  // and the first one heard nothing more
}

TEST(RuxCallbacks, HandlerDestroyedInsideItsOwnCallbackUnregistersCleanly) {
  // Owns itself until its first message, then lets go; its destructor, on the poller thread,
  // unregisters as an entity's does.
  struct SelfOwned : EventsHandler {
    std::shared_ptr<SelfOwned> self;
    std::shared_ptr<RuxCorla> corla;
    std::shared_ptr<zmq::socket_t> socket;
    ~SelfOwned() override { corla->unregisterSubscriber(socket, {}); }
    bool events(std::shared_ptr<zmq::socket_t>& s, RuxCorlaEvent event) override {
      if (event == REGISTERED) socket = s;
      if (event == POLLER_READABLE) {
        readMessage(*s);
        self.reset();
      }
      return true;
    }
  };
  auto corla = std::make_shared<RuxCorla>();
  LocalPublisher publisher(*corla);
  auto handler = std::make_shared<SelfOwned>();
  handler->self = handler;
  handler->corla = corla;
  std::weak_ptr<SelfOwned> watch = handler;
  corla->registerSubscriber(publisher.uri, ourTopicFrame(), std::weak_ptr<SelfOwned>(handler));
  handler.reset();
  ASSERT_TRUE(publisher.publishUntil([&] { return watch.expired(); }));

  auto next = std::make_shared<Recorder>();
  corla->registerSubscriber(publisher.uri, ourTopicFrame(), next);
  EXPECT_TRUE(publisher.publishUntil([&] { return !next->messages().empty(); }));
}

TEST(RuxCallbacks, TransportReleasedInsideACallbackEndsItsPollerThread) {
  auto corla = std::make_shared<RuxCorla>();
  std::weak_ptr<RuxCorla> watch = corla;
  std::shared_ptr<RuxCorla> lastReference = corla;
  std::promise<void> testLetGo;
  auto handler = std::make_shared<Recorder>(
      [&, letGo = testLetGo.get_future().share()](std::shared_ptr<zmq::socket_t>&, RuxCorlaEvent event) {
        if (event != REGISTERED) return;
        letGo.wait_for(std::chrono::seconds(10));
        lastReference.reset();  // the last reference: the transport is destroyed on its own poller thread
      });
  corla->registerSubscriber("rux.ps://127.0.0.1:9/t", ourTopicFrame(), handler);
  ASSERT_TRUE(eventually([] { return threadsNamed("rux-poller") == 1; }));
  corla.reset();
  testLetGo.set_value();
  ASSERT_TRUE(handler->waitForEvent(REGISTERED));
  EXPECT_TRUE(eventually([&] { return watch.expired(); }));
  EXPECT_TRUE(eventually([] { return threadsNamed("rux-poller") == 0; }));
}

// Held past main by a callback under way (as by a delivery holding the last share of an entity): at
// exit the callback runs to its end before the static objects, loggers among them, go.
TEST(RuxShutdown, ProcessExitEndsThePollerThreadFirst) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a forked child would lack the logging library's threads
  EXPECT_EXIT(
      {
        auto corla = std::make_shared<RuxCorla>();
        std::atomic<bool> started{false};
        auto handler =
            std::make_shared<Recorder>([&started, held = corla](std::shared_ptr<zmq::socket_t>&, RuxCorlaEvent event) {
              if (event != REGISTERED) return;
              started = true;
              std::this_thread::sleep_for(std::chrono::milliseconds(200));
              std::fputs("finished its work\n", stderr);
            });
        corla->registerSubscriber("rux.ps://127.0.0.1:9/t", ourTopicFrame(), handler);
        corla.reset();
        while (!started) std::this_thread::yield();
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "finished its work");
}

TEST(RuxShutdown, LiveRegistrationsDoNotHoldShutdownUp) {
  PeerProcess peer({"serve", "1048576"});
  const std::string serverAuthority = peer.waitReady();
  auto corla = std::make_shared<RuxCorla>();
  auto publisher = std::make_unique<LocalPublisher>(*corla);
  auto subscriber = std::make_shared<Recorder>();
  corla->registerSubscriber(publisher->uri, ourTopicFrame(), subscriber);
  auto clientDealer = corla->createDealer();
  auto client = std::make_shared<Recorder>();
  corla->registerClient(getSocketIdentity(*clientDealer), "rux.rr://" + serverAuthority + "/Echo", client, {});
  ASSERT_TRUE(client->waitForEvent(CONNECTED));
  ASSERT_TRUE(publisher->publishUntil([&] { return !subscriber->messages().empty(); }));
  // The DEALERs go with their entities; the handlers stay alive and registered.
  publisher->dealer.reset();
  clientDealer.reset();

  auto shutdown = std::async(std::launch::async, [&corla] { corla.reset(); });
  ASSERT_EQ(shutdown.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(subscriber->socket()->handle(), nullptr);  // closed by the transport, though still held
  EXPECT_EQ(client->socket()->handle(), nullptr);
}
