// The transport under hostile or heavy use: floods, junk subscriptions, many clients in one process,
// and peers that make it log at will.

#include <signal.h>
#include <sys/resource.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "../rux_ps/LogCapture.hpp"
#include "corla/CorlaException.hpp"
#include "frames.hpp"
#include "peer_process.hpp"
#include "recorder.hpp"
#include "rux.pb.h"
#include "vantor/corla/rux/RuxCorla.hpp"
#include "vantor/corla/rux/rr/RuxServer.hpp"
#include "vantor/corla/util/util.hpp"

using namespace vantor::corla::rux::detail;
using namespace ruxtest;
using namespace std::chrono_literals;
using vantor::corla::util::topicNameHash;

namespace {

std::string request(std::int32_t sequence) {
  vantor::corla::rux::rr::RuxHeader header;
  header.set_sequence_number(sequence);
  return header.SerializePartialAsString();
}

bool sendRequest(zmq::socket_t& dealer, std::int32_t sequence, const std::string& payload) {
  const auto more = zmq::send_flags::dontwait | zmq::send_flags::sndmore;
  return sendFrame(dealer, zmq::buffer(topicFrame("/Echo")), more) &&
         sendFrame(dealer, zmq::buffer(request(sequence)), more) &&
         sendFrame(dealer, zmq::buffer(payload), zmq::send_flags::dontwait);
}

// True once the echo service at `authority` has answered a request of a fresh client.
bool serves(const std::string& authority) {
  auto corla = std::make_shared<RuxCorla>();
  auto dealer = corla->createDealer();
  auto events = std::make_shared<Recorder>();
  corla->registerClient(getSocketIdentity(*dealer), "rux.rr://" + authority + "/Echo", events, {});
  if (!events->waitForEvent(CONNECTED) || !sendRequest(*dealer, 1, "still there?")) return false;
  return events->waitForMessages(1);
}

// Raises this process's open-file limit to its hard limit while it lives.
class MoreFiles {
 public:
  MoreFiles() {
    getrlimit(RLIMIT_NOFILE, &saved_);
    rlimit raised = saved_;
    raised.rlim_cur = raised.rlim_max;
    setrlimit(RLIMIT_NOFILE, &raised);
  }
  explicit MoreFiles(rlim_t limit) {
    getrlimit(RLIMIT_NOFILE, &saved_);
    rlimit lowered = saved_;
    lowered.rlim_cur = limit;
    setrlimit(RLIMIT_NOFILE, &lowered);
  }
  ~MoreFiles() { setrlimit(RLIMIT_NOFILE, &saved_); }
  rlim_t current() const {
    rlimit now{};
    getrlimit(RLIMIT_NOFILE, &now);
    return now.rlim_cur;
  }

 private:
  rlimit saved_{};
};

}  // namespace

// A peer that floods the server faster than it reads and then vanishes must not take it down
// (libzmq 4.3.4 aborts there when the server's socket runs ZMTP heartbeats).
TEST(RuxHostilePeers, ServerOutlivesFloodsFromPeersThatDisconnect) {
  PeerProcess peer({"serve", "1048576"});
  const std::string authority = peer.waitReady();
  const std::string payload(16 * 1024, 'f');
  for (int flood = 0; flood < 4; ++flood) {
    zmq::context_t context;
    zmq::socket_t flooder(context, zmq::socket_type::dealer);
    flooder.set(zmq::sockopt::linger, 0);
    flooder.set(zmq::sockopt::sndhwm, 0);
    flooder.set(zmq::sockopt::heartbeat_ivl, 100);
    flooder.set(zmq::sockopt::heartbeat_timeout, 300);
    flooder.connect("tcp://" + authority);
    const auto until = std::chrono::steady_clock::now() + 600ms;
    for (int sequence = 0; std::chrono::steady_clock::now() < until; ++sequence)
      (void)sendRequest(flooder, sequence, payload);
    flooder.close();  // gone with its requests half read
    std::this_thread::sleep_for(400ms);
  }
  EXPECT_TRUE(serves(authority));
}

// Only whole topic frames of this transport's version are taken as subscriptions: a frame of byte 1
// alone (everything) or of other lengths subscribes to nothing. The bound on topics holds per
// connection: a connection that asks for more is closed, and another one from the same host still
// gets every topic it asks for within the bound.
TEST(RuxHostilePeers, PublisherTakesOnlyTopicFramesAsSubscriptionsAndBoundsEachConnection) {
  RuxCorla::Options options;
  options.subscriptionsPerConnection = 3;
  auto corla = std::make_shared<RuxCorla>(options);
  auto dealer = corla->createDealer();
  auto publisher = std::make_shared<Recorder>();
  const std::string endpoint = "tcp://127.0.0.1:0";
  corla->registerPublisher(endpoint, getSocketIdentity(*dealer), publisher, {});
  ASSERT_TRUE(publisher->waitForEvent(REGISTERED));

  zmq::context_t context;
  int monitors = 0;
  // A peer, and the monitor that sees its connection closed.
  struct Peer {
    std::unique_ptr<zmq::socket_t> socket;
    std::unique_ptr<zmq::socket_t> monitor;
    bool closed() {
      for (zmq::message_t event; monitor->recv(event, zmq::recv_flags::dontwait);) {
        std::uint16_t id;
        std::memcpy(&id, event.data(), sizeof id);
        zmq::message_t address;
        (void)monitor->recv(address);
        if (id == ZMQ_EVENT_DISCONNECTED) return true;
      }
      return false;
    }
  };
  auto peer = [&](const std::vector<std::string>& subscriptions) {
    Peer result{std::make_unique<zmq::socket_t>(context, zmq::socket_type::xsub),
                std::make_unique<zmq::socket_t>(context, zmq::socket_type::pair)};
    result.socket->set(zmq::sockopt::linger, 0);
    const std::string monitor = "inproc://hostile-peer-" + std::to_string(++monitors);
    zmq_socket_monitor(result.socket->handle(), monitor.c_str(), ZMQ_EVENT_DISCONNECTED);
    result.monitor->connect(monitor);
    result.socket->connect(corla->boundEndpoint(endpoint));
    for (const auto& subscription : subscriptions) result.socket->send(zmq::buffer(subscription));
    return result;
  };
  auto subscriptions = [](int first, int count) {
    std::vector<std::string> frames;
    for (int i = first; i < first + count; ++i) frames.push_back("\1" + topicFrame("/t" + std::to_string(i)));
    return frames;
  };
  std::string otherVersion = topicFrame("/t0");
  otherVersion[7] = static_cast<char>(RUX_VERSION + 1);
  auto junk = peer({std::string(1, '\1'), "\1" + topicFrame("/t0") + "x", "\1" + otherVersion});
  auto greedy = peer(subscriptions(0, 4));
  auto modest = peer(subscriptions(1, 3));  // from the same host, after the greedy one

  // Publish on every topic until the modest peer has had all three and the greedy one was closed.
  std::set<std::string> modestGot;
  std::size_t junkGot = 0;
  bool greedyClosed = false;
  for (int round = 0; round < 300 && (modestGot.size() < 3 || !greedyClosed); ++round) {
    for (int i = 0; i < 4; ++i) {
      const auto more = zmq::send_flags::dontwait | zmq::send_flags::sndmore;
      sendFrame(*dealer, zmq::buffer(topicFrame("/t" + std::to_string(i))), more);
      sendFrame(*dealer, zmq::buffer(request(round)), more);
      sendFrame(*dealer, zmq::buffer(std::string("sample")), zmq::send_flags::dontwait);
    }
    std::this_thread::sleep_for(10ms);
    for (auto message = readMessage(*modest.socket); !message.empty(); message = readMessage(*modest.socket))
      modestGot.insert(message[0]);
    for (auto message = readMessage(*junk.socket); !message.empty(); message = readMessage(*junk.socket)) ++junkGot;
    greedyClosed = greedyClosed || greedy.closed();
  }
  EXPECT_EQ(modestGot, (std::set<std::string>{topicFrame("/t1"), topicFrame("/t2"), topicFrame("/t3")}));
  EXPECT_TRUE(greedyClosed);
  EXPECT_EQ(junkGot, 0u);
  EXPECT_FALSE(junk.closed());  // three refusals are within its bound
  EXPECT_FALSE(modest.closed());
}

// ZeroMQ's default context holds 1023 sockets, 255 clients of four; the transport's holds as many as
// the process may open files.
TEST(RuxHostilePeers, OneProcessHoldsMoreThan255Clients) {
  MoreFiles files;
  if (files.current() < 4096) GTEST_SKIP() << "the open-file limit cannot be raised to 4096";
  PeerProcess peer({"serve", "1048576"});
  const std::string authority = peer.waitReady();
  auto corla = std::make_shared<RuxCorla>();
  std::vector<std::unique_ptr<zmq::socket_t>> dealers;
  std::vector<std::shared_ptr<Recorder>> clients;
  for (int i = 0; i < 300; ++i) {
    dealers.push_back(corla->createDealer());
    clients.push_back(std::make_shared<Recorder>());
    corla->registerClient(getSocketIdentity(*dealers.back()), "rux.rr://" + authority + "/Echo", clients.back(), {});
  }
  for (int i = 0; i < 300; ++i) ASSERT_TRUE(clients[i]->waitForEvent(CONNECTED)) << "client " << i;
  ASSERT_TRUE(sendRequest(*dealers.back(), 1, "the last one"));
  EXPECT_TRUE(clients.back()->waitForMessages(1));
}

// When the process runs out of files, registering says so at once instead of never answering.
TEST(RuxHostilePeers, ClientThatCannotBeOpenedFailsAtOnceWithItsCause) {
  auto corla = std::make_shared<RuxCorla>();
  std::vector<std::unique_ptr<zmq::socket_t>> dealers;
  for (int i = 0; i < 100; ++i) dealers.push_back(corla->createDealer());
  std::vector<std::shared_ptr<Recorder>> clients;
  std::string failure;
  const auto start = std::chrono::steady_clock::now();
  {
    MoreFiles few(static_cast<rlim_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                                    std::filesystem::directory_iterator{})) +
                  20);
    try {
      for (const auto& dealer : dealers) {
        clients.push_back(std::make_shared<Recorder>());
        corla->registerClient(getSocketIdentity(*dealer), "rux.rr://127.0.0.1:9/Echo", clients.back(), {});
      }
    } catch (const vantor::corla::CorlaException& e) {
      failure = e.what();
    }
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  EXPECT_NE(failure.find("Too many open files"), std::string::npos) << failure;
}

// A peer that sends malformed requests as fast as it can gets a few log lines a second, and the
// next line written says how many were left out.
TEST(RuxHostilePeers, MalformedRequestsAreLoggedWithinABudget) {
  ruxps::LogCapture log;
  auto corla = std::make_shared<RuxCorla>();
  rr::RuxServer server("rux.rr://127.0.0.1:0", corla);
  zmq::context_t context;
  zmq::socket_t peer(context, zmq::socket_type::dealer);
  peer.set(zmq::sockopt::linger, 0);
  peer.connect(server.endpoint());
  for (int i = 0; i < 2000; ++i) peer.send(zmq::buffer(std::string("short")));
  // The budget's second opens with the server's first line, which on a loaded machine comes well
  // after the sends return; the last request goes a second after that line, in the next window.
  const std::string text = "Request dropped: its topic frame is shorter than 8 bytes";
  ASSERT_TRUE(log.waitFor(log4cplus::WARN_LOG_LEVEL, text, 5s));
  std::this_thread::sleep_for(1100ms);
  peer.send(zmq::buffer(std::string("short")));
  const std::size_t lines = log.linesUntilSummarised(text);
  EXPECT_GT(lines, 0u) << "no line says how many were suppressed";
  EXPECT_LE(lines, 40u);
}
