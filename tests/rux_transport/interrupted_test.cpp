// Socket calls that a signal interrupts lose nothing. In this process one zero-time-out poll() in
// three fails with EINTR while interruptions are on, as a signal reaching the thread would make it:
// libzmq's non-blocking reads, sends and ZMQ_EVENTS then fail with EINTR now and then, on the
// poller's and the server's threads alike.

#include <dlfcn.h>
#include <poll.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "recorder.hpp"
#include "vantor/corla/rux/RuxCorla.hpp"
#include "vantor/corla/rux/rr/RuxServer.hpp"
#include "vantor/corla/util/util.hpp"

using namespace vantor::corla::rux::detail;
using namespace ruxtest;

namespace {

// Set by the test's thread and read in poll() on whichever thread calls it, hence atomic.
std::atomic<bool> interrupting{false};
std::atomic<unsigned> interrupted{0};

}  // namespace

// Being defined in the test program, this poll() is found ahead of the C library's when libzmq's
// calls are resolved dynamically. A call with a non-zero time-out passes straight through, as does
// every call while interruptions are off.
extern "C" int poll(struct pollfd* items, nfds_t count, int timeout) {
  using Poll = int (*)(struct pollfd*, nfds_t, int);
  // RTLD_NEXT looks past this program to the next definition of poll; an ordinary lookup would
  // find this function again and recurse without end. The static is set once, on the first call,
  // even when several threads arrive together.
  static const Poll next = reinterpret_cast<Poll>(dlsym(RTLD_NEXT, "poll"));
  // Pseudo-random, one call in three: a fixed pattern could fail exactly the calls that libzmq
  // retries in step with it.
  thread_local std::uint32_t state = 2463534242u;
  // A xorshift step. The state must not start at zero: zero would stay zero, and since 0 % 3 == 0
  // every eligible call would fail. Each thread has a state of its own, so no lock is needed.
  state ^= state << 13;
  state ^= state >> 17;
  state ^= state << 5;
  if (timeout == 0 && interrupting.load() && state % 3 == 0) {
    ++interrupted;
    // Callers tell an interruption from a real failure by errno, so it is set right before
    // returning, after the counter has been touched.
    errno = EINTR;
    return -1;
  }
  return next(items, count, timeout);
}

namespace {

// Answers a request with its own payload: the header comes in already parsed, so readFrame() takes
// the frame after it. The server is held by reference and must outlive the entity.
class Echo : public rr::RuxRrEntity {
 public:
  explicit Echo(rr::RuxServer& server) : server_(server) {}
  void processRequest(zmq::socket_t& socket, const std::string& route1, const std::string& route2,
                      const std::string& route3, const vantor::corla::rux::rr::RuxHeader&) override {
    server_.sendReply(socket, route1, route2, route3, readFrame(socket));
  }

 private:
  rr::RuxServer& server_;
};

// Sends one message of three frames; sndmore on the first two ties them together. A failed ASSERT
// leaves only this helper, so the caller carries on with the failure recorded.
void sendMessage(zmq::socket_t& dealer, const std::string& frame0, const std::string& header,
                 const std::string& payload) {
  const auto more = zmq::send_flags::dontwait | zmq::send_flags::sndmore;
  ASSERT_TRUE(sendFrame(dealer, zmq::buffer(frame0), more));
  ASSERT_TRUE(sendFrame(dealer, zmq::buffer(header), more));
  ASSERT_TRUE(sendFrame(dealer, zmq::buffer(payload), zmq::send_flags::dontwait));
}

// Only the sequence number is filled in; the partial serialization does not insist on required
// fields being set.
std::string header(std::int32_t sequence) {
  vantor::corla::rux::rr::RuxHeader header;
  header.set_sequence_number(sequence);
  return header.SerializePartialAsString();
}

// Interruptions last as long as the object does. The destructor also runs when an ASSERT leaves
// the test early, so later tests in the process never inherit them.
struct Interruptions {
  Interruptions() { interrupting = true; }
  ~Interruptions() { interrupting = false; }
};

}  // namespace

// Sets up a client and a subscriber undisturbed, then runs 2000 requests and 2000 samples with
// interruptions on, and compares both results one by one, in order.
TEST(RuxInterruptedCalls, RequestsRepliesAndSamplesArriveWhole) {
  auto corla = std::make_shared<RuxCorla>();
  // Port 0 lets the system pick a free port; server.authority() then tells the client which one.
  rr::RuxServer server("rux.rr://127.0.0.1:0", corla);
  std::shared_ptr<rr::RuxRrEntity> echo = std::make_shared<Echo>(server);
  server.registerService("Echo", echo);

  auto clientDealer = corla->createDealer();
  auto client = std::make_shared<Recorder>();
  corla->registerClient(getSocketIdentity(*clientDealer), "rux.rr://" + server.authority() + "/Echo", client, {});
  ASSERT_TRUE(client->waitForEvent(CONNECTED));
  const std::string service = createFrame0(vantor::corla::util::topicNameHash("/Echo"));

  const std::string endpoint = "tcp://127.0.0.1:0";
  auto publisherDealer = corla->createDealer();
  auto publisher = std::make_shared<Recorder>();
  corla->registerPublisher(endpoint, getSocketIdentity(*publisherDealer), publisher, {});
  ASSERT_TRUE(publisher->waitForEvent(REGISTERED));
  const std::string topic = createFrame0(vantor::corla::util::topicNameHash("/Samples"));
  auto subscriber = std::make_shared<Recorder>();
  corla->registerSubscriber("rux.ps://" + corla->boundEndpoint(endpoint).substr(6) + "/Samples", topic, subscriber);
  ASSERT_TRUE(subscriber->waitForEvent(REGISTERED));
  // Subscriptions travel on their own: probe until one sample arrives.
  for (int i = 0; i < 200 && subscriber->messages().empty(); ++i) {
    // The payload "probe" is what later tells these messages from the numbered samples.
    sendMessage(*publisherDealer, topic, header(-1), "probe");
    subscriber->waitForMessages(1, std::chrono::milliseconds(10));
  }
  ASSERT_FALSE(subscriber->messages().empty());
  const std::size_t probes = subscriber->messages().size();

  constexpr int kRounds = 20;
  constexpr int kPerRound = 100;
  {
    Interruptions on;
    // A round starts only after both recorders have caught up with the one before, so the
    // non-blocking sends do not pile up a backlog of all 2000.
    for (int round = 0; round < kRounds; ++round) {
      for (int i = round * kPerRound; i < (round + 1) * kPerRound; ++i) {
        sendMessage(*clientDealer, service, header(i), "request " + std::to_string(i));
        sendMessage(*publisherDealer, topic, header(i), "sample " + std::to_string(i));
      }
      ASSERT_TRUE(client->waitForMessages((round + 1) * kPerRound)) << "round " << round;
      ASSERT_TRUE(subscriber->waitForMessages(probes + (round + 1) * kPerRound)) << "round " << round;
    }
  }
  // Without this the test could pass with no call ever interrupted, for instance if libzmq did not
  // reach the poll() above.
  EXPECT_GT(interrupted.load(), 0u);

  const auto replies = client->messages();
  // An exact count catches duplicates as well as losses, and comparing by index catches
  // reordering.
  ASSERT_EQ(replies.size(), static_cast<std::size_t>(kRounds * kPerRound));
  for (int i = 0; i < kRounds * kPerRound; ++i) {
    ASSERT_EQ(replies[i].size(), 3u);
    EXPECT_EQ(replies[i][2], "request " + std::to_string(i));
  }
  // Probes still in flight when the first arrived come in among the samples.
  std::vector<std::vector<std::string>> samples;
  for (const auto& message : subscriber->messages()) {
    // A message without exactly three frames is kept, so that a torn one fails the checks below
    // instead of being filtered out.
    if (message.size() != 3 || message[2] != "probe") samples.push_back(message);
  }
  ASSERT_EQ(samples.size(), static_cast<std::size_t>(kRounds * kPerRound));
  for (int i = 0; i < kRounds * kPerRound; ++i) {
    ASSERT_EQ(samples[i].size(), 3u);
    EXPECT_EQ(samples[i][2], "sample " + std::to_string(i));
  }
}
