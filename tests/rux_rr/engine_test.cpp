// The client engine on its own, over a transport that answers late or never, or towards a server
// that reads nothing: the paths a working transport rarely takes (no registration answer, no
// unregistration answer, a full send queue, the time-out check of a heartbeat request).

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "corla/rux/detail/rr/detail/ClientAsyncEngine.hpp"
#include "outcome.hpp"
#include "rrtest/rux/ProbeRr.hpp"
#include "wire.hpp"

using namespace rrtest::testing;
using namespace std::chrono_literals;
using generated::rux::rrtest::Probe_Reply;
using generated::rux::rrtest::Probe_Request;
using vantor::corla::rux::detail::EventsHandler;
using vantor::corla::rux::detail::RuxCorla;
using vantor::corla::rux::detail::RuxCorlaEvent;
using Engine = vantor::corla::rux::detail::rr::detail::ClientAsyncImpl<rrtest::ProbeAsync, Probe_Request, Probe_Reply>;
using Clock = std::chrono::steady_clock;

namespace {

// A transport that can leave registrations or unregistrations of clients unanswered.
class Unanswering : public RuxCorla {
 public:
  Unanswering(bool answersRegistration, bool answersUnregistration)
      : answersRegistration_(answersRegistration), answersUnregistration_(answersUnregistration) {}
  void registerClient(const std::string& identity, const std::string& uri, std::weak_ptr<EventsHandler> handler,
                      const Properties& properties) override {
    if (answersRegistration_) RuxCorla::registerClient(identity, uri, handler, properties);
  }
  void unregisterClient(const std::string& identity, std::weak_ptr<EventsHandler> handler,
                        std::shared_ptr<zmq::socket_t> socket) override {
    if (answersUnregistration_) RuxCorla::unregisterClient(identity, handler, socket);
  }

 private:
  const bool answersRegistration_;
  const bool answersUnregistration_;
};

Probe_Request echo(const std::string& text) {
  Probe_Request request;
  request.mutable_data()->mutable_echo()->set_text(text);
  return request;
}

}  // namespace

TEST(ClientEngine, RegistrationThatNeverComesFailsInitAfterItsWait) {
  ScriptedServer server;
  auto engine =
      std::make_shared<Engine>(server.uri(), vantor::corla::qos::QoSList{}, vantor::corla::Corla::Properties{},
                               std::make_shared<Unanswering>(false, true));
  const auto start = Clock::now();
  EXPECT_EQ(outcomeOf([&] {
              engine->init();
              return std::string();
            }),
            "CorlaException:ClientAsyncImpl did not receive registered event");
  EXPECT_GE(Clock::now() - start, 5s);
  EXPECT_LT(Clock::now() - start, 7s);
}

TEST(ClientEngine, CloseCarriesOnWhenTheUnregistrationIsNeverConfirmed) {
  ScriptedServer server;
  auto engine =
      std::make_shared<Engine>(server.uri(), vantor::corla::qos::QoSList{}, vantor::corla::Corla::Properties{},
                               std::make_shared<Unanswering>(true, false));
  engine->init();
  auto request = echo("pending at close");
  auto pending = engine->sendRequest(request, nullptr);
  const auto start = Clock::now();
  engine->close();
  EXPECT_GE(Clock::now() - start, 5s);
  EXPECT_LT(Clock::now() - start, 7s);
  ASSERT_EQ(pending.wait_for(boost::chrono::seconds(0)), boost::future_status::ready);
  EXPECT_EQ(outcomeOf([&] {
              pending.get();
              return std::string();
            }),
            "CorlaException:Client disconnected");
}

// Requests go out on the client's socket from the sending thread: towards a server that reads
// nothing, once the connection's queues and the kernel's buffers are full, a request is refused.
TEST(ClientEngine, FullSendQueueFailsTheCallAtOnceAndLeavesNothingPending) {
  ScriptedServer server;  // reads nothing
  RuxCorla::Options options;
  options.heartbeatIntervalMs = 0;  // a server that reads nothing answers no heartbeat either
  auto engine = std::make_shared<Engine>(server.uri(), vantor::corla::qos::QoSList{},
                                         vantor::corla::Corla::Properties{}, std::make_shared<RuxCorla>(options));
  engine->init();
  ASSERT_EQ(engine->asyncConnect().wait_for(boost::chrono::seconds(10)), boost::future_status::ready);
  const std::string text(16 * 1024, 'f');
  std::string failure;
  std::vector<vantor::corla::future<Probe_Reply>> sent;
  for (int i = 0; i < 10000 && failure.empty(); ++i) {
    auto request = echo(text);
    try {
      sent.push_back(engine->sendRequest(request, nullptr));
    } catch (const vantor::corla::CorlaException& e) {
      failure = e.what();
    }
  }
  EXPECT_EQ(failure, "Failed to send request, send queue full.");
  engine->close();
  for (auto& future : sent) EXPECT_EQ(future.wait_for(boost::chrono::seconds(0)), boost::future_status::ready);
}

// A heartbeat request also fails the requests older than the call time-out, before the time-out
// task's next round.
TEST(ClientEngine, HeartbeatRequestRunsTheTimeOutCheck) {
  ScriptedServer server;
  const vantor::corla::qos::QoSList replyTime{std::make_shared<vantor::corla::qos::ReplyTime>(100ms)};
  auto engine = std::make_shared<Engine>(server.uri(), replyTime, vantor::corla::Corla::Properties{},
                                         std::make_shared<RuxCorla>());
  engine->init();
  std::this_thread::sleep_for(50ms);  // the time-out task has had its first round
  auto request = echo("never answered");
  auto pending = engine->sendRequest(request, nullptr);
  std::this_thread::sleep_for(150ms);
  EXPECT_NE(pending.wait_for(boost::chrono::seconds(0)), boost::future_status::ready);
  std::shared_ptr<zmq::socket_t> none;
  engine->events(none, vantor::corla::rux::detail::HEARTBEAT_REQUEST);
  ASSERT_EQ(pending.wait_for(boost::chrono::seconds(0)), boost::future_status::ready);
  EXPECT_EQ(outcomeOf([&] {
              pending.get();
              return std::string();
            }),
            "TimeoutException:timeout");
  engine->close();
}
