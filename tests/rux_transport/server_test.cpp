// The rux server's reply executor and registrations, in process.

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "corla/CorlaException.hpp"
#include "recorder.hpp"
#include "ruxtest.hpp"
#include "vantor/corla/future.hpp"
#include "vantor/corla/rux/rr/RuxServer.hpp"
#include "vantor/corla/util/util.hpp"

using namespace vantor::corla::rux::detail;
using rr::detail::pollable_thread_pool;

TEST(RuxReplyExecutor, RunsOwnerWorkAtOnceQueuesOthersAndDropsLateWork) {
  std::atomic<int> wakeUps{0};
  pollable_thread_pool pool([&] { ++wakeUps; });
  pool.setOwnerThread(pthread_self());
  auto fromOtherThread = [&](auto work) { std::thread([&] { pool.submit(work); }).join(); };

  bool ranAtOnce = false;
  pool.submit([&] { ranAtOnce = true; });
  EXPECT_TRUE(ranAtOnce);
  EXPECT_EQ(wakeUps, 0);

  bool queuedRan = false;
  fromOtherThread([&] { queuedRan = true; });
  EXPECT_FALSE(queuedRan);
  EXPECT_EQ(wakeUps, 1);
  EXPECT_TRUE(pool.try_executing_one());
  EXPECT_TRUE(queuedRan);
  EXPECT_FALSE(pool.try_executing_one());

  fromOtherThread([] { throw std::runtime_error("failing work"); });
  EXPECT_TRUE(pool.try_executing_one());  // logged, not passed on to the draining thread

  pool.close();
  bool lateRan = false;
  EXPECT_NO_THROW(fromOtherThread([&] { lateRan = true; }));
  EXPECT_FALSE(pool.try_executing_one());
  EXPECT_FALSE(lateRan);
  EXPECT_EQ(wakeUps, 2);
}

namespace {

// Holds each request's promise; its continuation replies through the server's executor.
class HoldingService : public rr::RuxRrEntity {
 public:
  explicit HoldingService(rr::RuxServer& server) : server_(server) {}

  void processRequest(zmq::socket_t& socket, const std::string& route1, const std::string& route2,
                      const std::string& route3, const vantor::corla::rux::rr::RuxHeader&) override {
    auto promise = std::make_shared<vantor::corla::promise<std::string>>();
    promise->get_future().then(server_.replyExecutorRef(),
                               [this, &socket, route1, route2, route3](vantor::corla::future<std::string> done) {
                                 server_.sendReply(socket, route1, route2, route3, done.get());
                               });
    std::lock_guard<std::mutex> lock(mutex_);
    held_ = promise;
    changed_.notify_all();
  }

  std::shared_ptr<vantor::corla::promise<std::string>> waitForRequest() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(10), [&] { return held_ != nullptr; });
    return held_;
  }

 private:
  rr::RuxServer& server_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::shared_ptr<vantor::corla::promise<std::string>> held_;
};

}  // namespace

TEST(RuxServer, FutureCompletedAfterItsServerIsGoneIsDropped) {
  auto corla = std::make_shared<RuxCorla>();
  auto server = std::make_unique<rr::RuxServer>("rux.rr://127.0.0.1:*", corla);
  auto service = std::make_shared<HoldingService>(*server);
  std::shared_ptr<rr::RuxRrEntity> binding = service;
  server->registerService("Holding", binding);
  binding.reset();

  zmq::context_t context;
  zmq::socket_t client(context, zmq::socket_type::dealer);
  client.set(zmq::sockopt::linger, 0);
  client.connect(server->endpoint());
  vantor::corla::rux::rr::RuxHeader header;
  header.set_sequence_number(1);
  const auto more = zmq::send_flags::sndmore;
  client.send(zmq::buffer(createFrame0(vantor::corla::util::topicNameHash("/Holding"))), more);
  client.send(zmq::buffer(header.SerializePartialAsString()), more);
  client.send(zmq::str_buffer("request"), zmq::send_flags::none);
  auto pending = service->waitForRequest();
  ASSERT_TRUE(pending);
  service.reset();

  server.reset();
  EXPECT_NO_THROW(pending->set_value("too late"));  // the continuation is dropped, not run
}

TEST(RuxServer, RegistrationsAreRefusedWhenTheyCannotBeServed) {
  auto corla = std::make_shared<RuxCorla>();
  rr::RuxServer server("rux.rr://127.0.0.1:0", corla);
  EXPECT_NE(server.authority().find("127.0.0.1:"), std::string::npos);
  EXPECT_EQ(server.getCorla(), corla);

  std::shared_ptr<rr::RuxRrEntity> none;
  EXPECT_THROW(server.registerService("Empty", none), vantor::corla::CorlaException);
  server.registerService("ruxtest", "ruxtest_Echo", std::make_shared<ruxtest::EchoImpl>(), "Echo");
  EXPECT_THROW(server.registerService("ruxtest", "ruxtest_Echo", std::make_shared<ruxtest::EchoImpl>(), "Echo"),
               vantor::corla::CorlaException);  // the name is taken
  struct NotEcho : vantor::corla::rr::RrEntity {};
  EXPECT_THROW(server.registerService("ruxtest", "ruxtest_Echo", std::make_shared<NotEcho>(), "Other"),
               vantor::corla::CorlaException);  // the factory refuses an implementation of another class
  EXPECT_THROW(server.registerService("nosuchlibrary", "nosuchlibrary_X", std::make_shared<ruxtest::EchoImpl>(), "X"),
               vantor::corla::CorlaException);
  EXPECT_THROW(rr::RuxServer("rux.rr://127.0.0.1/NoPort", corla), vantor::corla::CorlaException);
}
