// Request/reply through the rux transport: a client registered with a RuxCorla talking to the echo
// service of a RuxServer in another process.

#include <signal.h>

#include <algorithm>
#include <map>

#include <gtest/gtest.h>

#include "peer_process.hpp"
#include "recorder.hpp"
#include "rux.pb.h"
#include "vantor/corla/rux/RuxCorla.hpp"
#include "vantor/corla/util/util.hpp"

using namespace vantor::corla::rux::detail;
using namespace ruxtest;
using vantor::corla::rux::rr::ReplyHeader;
using vantor::corla::rux::rr::RuxHeader;

namespace {

// The leading slash makes the hash match the path in the URI: "Echo" is hashed as "/Echo".
std::string serviceFrame(const std::string& service) {
  return createFrame0(vantor::corla::util::topicNameHash("/" + service));
}

// Sends the three frames of one message without blocking. A failed ASSERT returns from this helper
// only, and the test itself goes on.
void send(zmq::socket_t& dealer, const std::string& frame0, const std::string& header, const std::string& payload) {
  const auto more = zmq::send_flags::dontwait | zmq::send_flags::sndmore;
  ASSERT_TRUE(dealer.send(zmq::buffer(frame0), more));
  ASSERT_TRUE(dealer.send(zmq::buffer(header), more));
  ASSERT_TRUE(dealer.send(zmq::buffer(payload), zmq::send_flags::dontwait));
}

// Uses partial serialization because the header fields not set here may be required ones.
std::string headerWithSequence(std::int32_t sequence) {
  RuxHeader header;
  header.set_sequence_number(sequence);
  header.set_type_hash(0x1277b704u);
  return header.SerializePartialAsString();
}

void sendServiceRequest(zmq::socket_t& dealer, std::int32_t sequence, const std::string& payload,
                        const std::string& service = "Echo") {
  send(dealer, serviceFrame(service), headerWithSequence(sequence), payload);
}

// Replies by the sequence number their header carries.
std::map<std::int32_t, std::string> repliesBySequence(const Recorder& client) {
  // A second reply with the same sequence number would replace the first, so tests that must rule
  // out duplicates also compare the number of messages.
  std::map<std::int32_t, std::string> replies;
  for (const auto& message : client.messages()) {
    // A message that is too short is recorded here as a failure, then at() throws, which ends the
    // test.
    EXPECT_EQ(message.size(), 3u);
    EXPECT_EQ(getFrame0Version(message.at(0)), RUX_VERSION);
    RuxHeader header;
    EXPECT_TRUE(header.ParseFromString(message.at(1)));
    EXPECT_TRUE(header.has_sequence_number());
    replies[header.sequence_number()] = message.at(2);
  }
  return replies;
}

// A client of the peer's echo service, registered and connected.
struct Client {
  // The members are built in the order of their declaration: the dealer comes from corla, so corla
  // must stay declared first. That also makes it the last of the three to release its reference.
  // Returning from here means connected, so tests can send straight away.
  explicit Client(const std::string& authority, const RuxCorla::Options& options = {})
      : corla(std::make_shared<RuxCorla>(options)),
        dealer(corla->createDealer()),
        events(std::make_shared<Recorder>()) {
    corla->registerClient(getSocketIdentity(*dealer), "rux.rr://" + authority + "/Echo", events, {});
    EXPECT_TRUE(events->waitForEvent(REGISTERED));
    EXPECT_TRUE(events->waitForEvent(CONNECTED));
  }
  void unregister() {
    // The transport is given back the socket it handed over with REGISTERED, which the recorder
    // kept.
    corla->unregisterClient(getSocketIdentity(*dealer), events, events->socket());
    EXPECT_TRUE(events->waitForEvent(UNREGISTERED));
  }

  std::shared_ptr<RuxCorla> corla;
  std::unique_ptr<zmq::socket_t> dealer;
  std::shared_ptr<Recorder> events;
};

}  // namespace

// Sends five requests whose replies may overtake each other, and matches them by sequence number
// instead of by order of arrival. The 100000-byte payload stays well within the peer's limit of
// 1048576.
TEST(RuxRequestReply, RequestsReachTheServiceAndRepliesComeBackMatched) {
  PeerProcess peer({"serve", "1048576"});
  Client client(peer.waitReady());
  // Replies completed on another thread come back after later ones completed at once.
  const std::vector<std::string> payloads{"later:0", "now:1", "later:2", "now:3", std::string(100000, 'x')};
  for (std::size_t i = 0; i < payloads.size(); ++i)
    sendServiceRequest(*client.dealer, static_cast<int>(i), payloads[i]);
  ASSERT_TRUE(client.events->waitForMessages(payloads.size()));
  const auto replies = repliesBySequence(*client.events);
  ASSERT_EQ(replies.size(), payloads.size());
  for (std::size_t i = 0; i < payloads.size(); ++i) EXPECT_EQ(replies.at(static_cast<int>(i)), payloads[i]);
  // Replies carry the frame of the service that was asked, not one of their own.
  for (const auto& message : client.events->messages()) EXPECT_EQ(message[0], serviceFrame("Echo"));
  client.unregister();
}

// Three requests that cannot be served must each be answered with a code and a text, and the
// server must go on serving afterwards.
TEST(RuxRequestReply, ServerAnswersWhatItCannotServeWithACompletionCode) {
  PeerProcess peer({"serve", "1048576"});
  Client client(peer.waitReady());
  std::string otherVersion = serviceFrame("Echo");
  // Byte 7 of the first frame carries the version, so this differs from a valid request in nothing
  // but that.
  otherVersion[7] = static_cast<char>(RUX_VERSION + 1);
  struct Case {
    std::string frame0;
    std::string payload;
    int code;
    std::string text;
  };
  const std::vector<Case> cases{
      {serviceFrame("NoSuchService"), "x", vantor::corla::rux::rr::NO_SUCH_METHOD, "No such service"},
      {serviceFrame("Echo"), "throw", vantor::corla::rux::rr::UNHANDLED_EXCEPTION, "echo refused"},
      {otherVersion, "x", vantor::corla::rux::rr::MALFORMED_REQUEST,
       "Unsupported rux version " + std::to_string(RUX_VERSION + 1)},
  };
  // The cases take sequence numbers 100, 101 and 102, by which their replies are found below.
  for (std::size_t i = 0; i < cases.size(); ++i)
    send(*client.dealer, cases[i].frame0, headerWithSequence(100 + i), cases[i].payload);
  send(*client.dealer, serviceFrame("Echo"), "", "no sequence number: nothing to answer");
  // Sent last on the same connection, so its reply shows that the bad requests before it neither
  // stopped the server nor cost the client its connection.
  sendServiceRequest(*client.dealer, 200, "last");

  ASSERT_TRUE(client.events->waitForMessages(cases.size() + 1));
  const auto replies = repliesBySequence(*client.events);
  EXPECT_EQ(replies.at(200), "last");
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].text);
    ReplyHeader reply;
    // For a refused request the last frame holds a serialized ReplyHeader in place of the
    // service's data.
    ASSERT_TRUE(reply.ParseFromString(replies.at(100 + i)));
    EXPECT_EQ(reply.completion_code(), cases[i].code);
    EXPECT_EQ(reply.message(), cases[i].text);
  }
  // Four messages in all: three refusals and the reply to 200.
  EXPECT_EQ(client.events->messages().size(), cases.size() + 1);  // the header without sequence got none
}

// Follows one client from registration through a killed server to unregistration.
TEST(RuxRequestReply, EventsArriveInTheirDocumentedOrder) {
  PeerProcess peer({"serve", "1048576"});
  RuxCorla::Options options;
  // A short period, so that the wait for HEARTBEAT_REQUEST below is short too.
  options.housekeepingPeriod = std::chrono::milliseconds(50);
  Client client(peer.waitReady(), options);
  sendServiceRequest(*client.dealer, 1, "ping");
  ASSERT_TRUE(client.events->waitForMessages(1));
  ASSERT_TRUE(client.events->waitForEvent(HEARTBEAT_REQUEST));
  peer.signal(SIGKILL);
  ASSERT_TRUE(client.events->waitForEvent(DISCONNECTED));
  client.unregister();

  auto events = client.events->events();
  EXPECT_EQ(events.front(), REGISTERED);
  EXPECT_EQ(events.back(), UNREGISTERED);
  EXPECT_NE(std::find(events.begin(), events.end(), POLLER_READABLE), events.end());
  // Readable and heartbeat events may come any number of times and in between the others. With
  // them removed, the remaining four must match exactly, which also rules out a repeated one.
  events.erase(std::remove_if(events.begin(), events.end(),
                              [](RuxCorlaEvent e) { return e == POLLER_READABLE || e == HEARTBEAT_REQUEST; }),
               events.end());
  EXPECT_EQ(events, (std::vector<RuxCorlaEvent>{REGISTERED, CONNECTED, DISCONNECTED, UNREGISTERED}));
}

TEST(RuxRequestReply, StoppedOrDeadServerIsSeenAsDisconnected) {
  // A killed server closes its connections; a stopped one keeps them open and falls silent, which
  // only the heartbeats notice.
  for (int signalNumber : {SIGKILL, SIGSTOP}) {
    SCOPED_TRACE(signalNumber);
    PeerProcess peer({"serve", "1048576"});
    RuxCorla::Options options;
    // With a heartbeat every 100 ms and a time-out of 500 ms, a silent server is noticed well
    // within the ten seconds that waitForEvent() allows.
    options.heartbeatIntervalMs = 100;
    options.heartbeatTimeoutMs = 500;
    Client client(peer.waitReady(), options);
    sendServiceRequest(*client.dealer, 1, "ping");
    ASSERT_TRUE(client.events->waitForMessages(1));
    peer.signal(signalNumber);
    EXPECT_TRUE(client.events->waitForEvent(DISCONNECTED));
    // A stopped process cannot react to its stdin closing, whereas SIGKILL ends it even while
    // stopped, so the peer's destructor need not wait in vain.
    peer.signal(SIGKILL);
  }
}

// A request of 4096 bytes goes to a server that accepts 1024. The refusal costs the connection,
// not the client's registration.
TEST(RuxRequestReply, RequestOverTheServersSizeLimitIsRefused) {
  PeerProcess peer({"serve", "1024"});
  Client client(peer.waitReady());
  sendServiceRequest(*client.dealer, 1, std::string(4096, 'x'));
  ASSERT_TRUE(client.events->waitForEvent(DISCONNECTED));  // the server dropped the connection
  // The client reconnects, and requests within the limit are served again.
  ASSERT_TRUE(client.events->waitForCount(CONNECTED, 2));
  sendServiceRequest(*client.dealer, 2, "small");
  ASSERT_TRUE(client.events->waitForMessages(1));
  const auto replies = repliesBySequence(*client.events);
  // One reply only: the refused request was not sent again over the new connection.
  EXPECT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies.at(2), "small");
}

// A request whose call may already have failed must never reach a server later: nothing is held for
// a server that is down, and the client is told at once of each request that did not go out.
TEST(RuxRequestReply, RequestsSentWhileTheServerIsDownNeverReachTheServerThatReturns) {
  // Held by pointer so that it can be destroyed in mid-test, which frees its port for the second
  // server.
  auto first = std::make_unique<PeerProcess>(std::vector<std::string>{"serve", "1048576"});
  const std::string authority = first->waitReady();
  Client client(authority);
  sendServiceRequest(*client.dealer, 1, "before");
  ASSERT_TRUE(client.events->waitForMessages(1));
  first->signal(SIGKILL);
  first.reset();
  // Sending any earlier could still put requests on the dying connection, where they would not be
  // reported as dropped.
  ASSERT_TRUE(client.events->waitForEvent(DISCONNECTED));

  for (int sequence = 10; sequence < 20; ++sequence) sendServiceRequest(*client.dealer, sequence, "while down");
  ASSERT_TRUE(client.events->waitForDropped(10));
  // Each request is reported exactly once and in the order of sending.
  EXPECT_EQ(client.events->dropped(), (std::vector<std::int32_t>{10, 11, 12, 13, 14, 15, 16, 17, 18, 19}));

  PeerProcess second({"serve", "1048576", authority.substr(authority.rfind(':') + 1)});
  EXPECT_EQ(second.waitReady(), authority);
  ASSERT_TRUE(client.events->waitForCount(CONNECTED, 2));
  sendServiceRequest(*client.dealer, 20, "after");
  ASSERT_TRUE(client.events->waitForMessages(2));
  const auto replies = repliesBySequence(*client.events);
  // A request held back from the time the server was down would be answered as well, and show up
  // here as a reply numbered 10 to 19.
  EXPECT_EQ(replies.size(), 2u);
  EXPECT_EQ(replies.count(1), 1u);
  EXPECT_EQ(replies.count(20), 1u);
}

// A client is told it is registered once its first connection attempt has an outcome: a request
// sent at once reaches a running server, and a client of an absent one is registered at once too.
TEST(RuxRequestReply, RegistrationWaitsForTheFirstConnectionAttempt) {
  // First a server that is running, then an address where none is; both must lead to REGISTERED.
  PeerProcess peer({"serve", "1048576"});
  const std::string authority = peer.waitReady();
  auto corla = std::make_shared<RuxCorla>();
  auto dealer = corla->createDealer();
  auto events = std::make_shared<Recorder>();
  corla->registerClient(getSocketIdentity(*dealer), "rux.rr://" + authority + "/Echo", events, {});
  ASSERT_TRUE(events->waitForEvent(REGISTERED));
  // Sent without waiting for CONNECTED: REGISTERED alone must be enough for the request to go out,
  // and none may be reported as dropped.
  sendServiceRequest(*dealer, 1, "at once");
  ASSERT_TRUE(events->waitForMessages(1));
  EXPECT_TRUE(events->dropped().empty());

  // Nothing listens on a port just released.
  std::string unused;
  {
    zmq::context_t context;
    zmq::socket_t probe(context, zmq::socket_type::router);
    probe.bind("tcp://127.0.0.1:0");
    unused = probe.get(zmq::sockopt::last_endpoint).substr(6);
  }
  auto absentEvents = std::make_shared<Recorder>();
  auto absentDealer = corla->createDealer();
  const auto start = std::chrono::steady_clock::now();
  corla->registerClient(getSocketIdentity(*absentDealer), "rux.rr://" + unused + "/Echo", absentEvents, {});
  ASSERT_TRUE(absentEvents->waitForEvent(REGISTERED));
  // A refused connection is an outcome too, so registration must not sit out a long time-out.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
  // Registered does not mean connected: a request sent now is reported as dropped under its own
  // number.
  EXPECT_EQ(absentEvents->count(CONNECTED), 0u);
  sendServiceRequest(*absentDealer, 7, "nobody");
  ASSERT_TRUE(absentEvents->waitForDropped(1));
  EXPECT_EQ(absentEvents->dropped().front(), 7);
}
