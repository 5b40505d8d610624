// Faults and load, bounded in time and count (label "chaos"): servers killed, stopped and resumed
// under calls, many clients, many topics and subscribers, and junk sent at a server and a
// subscriber. Each test prints its figures as "FIGURE <name> <value>" lines. CHAOS_SCALE (default 1)
// multiplies the counts, for tools/chaos.sh (at 40: 200,000 calls, 2,000,000 samples delivered).

#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "figures.hpp"
#include "outcome.hpp"
#include "peer_process.hpp"
#include "recorder.hpp"
#include "rrtest/Rrtest.hpp"
#include "rux.pb.h"
#include "vantor/corla/TevraFactory.hpp"
#include "vantor/corla/rux/RuxCorla.hpp"
#include "vantor/corla/util/util.hpp"

using namespace std::chrono_literals;
using namespace vantor::corla::rux::detail;
using namespace rrtest::testing;
using ruxtest::PeerProcess;
using ruxtest::Recorder;
using vantor::corla::TevraFactory;
using Clock = std::chrono::steady_clock;

namespace {

using chaos::figure;
using chaos::scale;

double seconds(Clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

long residentKiB() {
  std::ifstream status("/proc/self/status");
  std::string key;
  long value = 0;
  while (status >> key) {
    if (key == "VmRSS:") {
      status >> value;
      return value;
    }
    status.ignore(1 << 12, '\n');
  }
  return 0;
}

std::string freePort() {
  zmq::context_t context;
  zmq::socket_t probe(context, zmq::socket_type::router);
  probe.bind("tcp://127.0.0.1:0");
  const std::string endpoint = probe.get(zmq::sockopt::last_endpoint);
  return endpoint.substr(endpoint.rfind(':') + 1);
}

const vantor::corla::qos::QoSList kOneSecond{std::make_shared<vantor::corla::qos::ReplyTime>(1s)};

// A call's outcome once it has one, and how long that took; "<no result>" after 10 s.
struct Timed {
  std::string outcome;
  Clock::duration took;
};
Timed await(vantor::corla::future<std::string>& result, Clock::time_point since) {
  std::string text = outcome(result);
  return {text, Clock::now() - since};
}

// Calls in flight, each with the time it took to an outcome, seen within a few milliseconds.
class Calls {
 public:
  void add(vantor::corla::future<std::string> call) { calls_.push_back({Clock::now(), std::move(call), false, {}}); }

  // Notes the outcomes that have come.
  void poll() {
    for (auto& call : calls_) {
      if (call.done || !call.result.is_ready()) continue;
      call.timed = {outcome(call.result), Clock::now() - call.sent};
      call.done = true;
    }
  }

  // Every outcome, waiting at most 10 s for those still missing ("<no result>").
  std::vector<Timed> finish() {
    const auto until = Clock::now() + 10s;
    for (poll(); !allDone() && Clock::now() < until; poll()) std::this_thread::sleep_for(5ms);
    std::vector<Timed> results;
    for (auto& call : calls_)
      results.push_back(call.done ? call.timed : Timed{"<no result>", Clock::now() - call.sent});
    return results;
  }

  std::size_t size() const { return calls_.size(); }

 private:
  struct Call {
    Clock::time_point sent;
    vantor::corla::future<std::string> result;
    bool done;
    Timed timed;
  };
  bool allDone() const {
    return std::all_of(calls_.begin(), calls_.end(), [](const Call& call) { return call.done; });
  }
  std::vector<Call> calls_;
};

// Calls Echo until one succeeds, at most `timeout`.
bool answersAgain(rrtest::ProbeAsync& client, std::chrono::milliseconds timeout) {
  const auto until = Clock::now() + timeout;
  while (Clock::now() < until) {
    auto call = client.Echo("again");
    if (outcome(call) == "value:Echo:again") return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

// The "ECHO <text>" lines a logging peer writes within `window`.
std::vector<std::string> executed(PeerProcess& peer, std::chrono::milliseconds window) {
  std::vector<std::string> lines;
  const auto until = Clock::now() + window;
  while (Clock::now() < until) {
    const std::string line = peer.readLine(std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()));
    if (line.rfind("ECHO ", 0) == 0) lines.push_back(line.substr(5));
  }
  return lines;
}

class MoreFiles {
 public:
  MoreFiles() {
    getrlimit(RLIMIT_NOFILE, &saved_);
    rlimit raised = saved_;
    raised.rlim_cur = raised.rlim_max;
    setrlimit(RLIMIT_NOFILE, &raised);
  }
  ~MoreFiles() { setrlimit(RLIMIT_NOFILE, &saved_); }

 private:
  rlimit saved_{};
};

std::string header(std::int32_t sequence) {
  vantor::corla::rux::rr::RuxHeader header;
  header.set_sequence_number(sequence);
  return header.SerializePartialAsString();
}

bool sendMessage(zmq::socket_t& socket, const std::string& frame0, const std::string& frame1,
                 const std::string& frame2) {
  const auto more = zmq::send_flags::dontwait | zmq::send_flags::sndmore;
  return sendFrame(socket, zmq::buffer(frame0), more) && sendFrame(socket, zmq::buffer(frame1), more) &&
         sendFrame(socket, zmq::buffer(frame2), zmq::send_flags::dontwait);
}

}  // namespace

// Every pending call fails within its time-out when the server is killed, none hangs, the client
// works again when a server returns on the same address, and no call that failed is executed then.
TEST(RuxChaos, KilledServerFailsPendingCallsAndNeverRunsThemLater) {
  const std::string port = freePort();
  auto first = std::make_unique<PeerProcess>(std::vector<std::string>{RR_PEER_PATH, "probe", "async", port});
  const std::string authority = first->waitReady();
  auto client = TevraFactory().getClient<rrtest::ProbeAsync>("rux.rr://" + authority + "/Probe", kOneSecond);
  ASSERT_EQ(client->asyncConnect().wait_for(boost::chrono::seconds(5)), boost::future_status::ready);

  for (int cycle = 0; cycle < std::min(scale(), 10); ++cycle) {
    std::vector<vantor::corla::future<std::string>> pending;
    for (int i = 0; i < 20; ++i) pending.push_back(client->Echo("hold:60000"));
    std::this_thread::sleep_for(100ms);
    const auto killed = Clock::now();
    first->signal(SIGKILL);
    first.reset();
    Clock::duration slowest{};
    for (auto& call : pending) {
      const Timed result = await(call, killed);
      EXPECT_NE(result.outcome, "<no result>");
      EXPECT_EQ(result.outcome.rfind("value:", 0), std::string::npos) << result.outcome;
      slowest = std::max(slowest, result.took);
    }
    figure("pending_calls_failed_after_kill_s", seconds(slowest));
    EXPECT_LT(slowest, 2500ms);  // at their time-out (1 s, checked once a second)

    // Calls while nobody serves fail within their time-out (1 s, checked once a second).
    Calls whileDown;
    for (int i = 0; i < 10; ++i) {
      whileDown.add(client->Echo("down:" + std::to_string(cycle) + ":" + std::to_string(i)));
      std::this_thread::sleep_for(20ms);
    }
    Clock::duration slowestDown{};
    for (const Timed& result : whileDown.finish()) {
      EXPECT_NE(result.outcome, "<no result>");
      EXPECT_EQ(result.outcome.rfind("value:", 0), std::string::npos) << result.outcome;
      slowestDown = std::max(slowestDown, result.took);
    }
    figure("calls_while_down_failed_after_s", seconds(slowestDown));
    EXPECT_LT(slowestDown, 2500ms);

    PeerProcess logged({RR_PEER_PATH, "probe", "sync", port});
    ASSERT_EQ(logged.waitReady(), authority);
    EXPECT_TRUE(answersAgain(*client, 5s));
    for (const auto& text : executed(logged, 300ms)) EXPECT_EQ(text.rfind("down:", 0), std::string::npos) << text;
    first = std::make_unique<PeerProcess>(std::vector<std::string>{RR_PEER_PATH, "probe", "async", port});
    // The logging peer goes when this scope ends; the next cycle's server is up before it.
    logged.signal(SIGKILL);
    ASSERT_EQ(first->waitReady(), authority);
    EXPECT_TRUE(answersAgain(*client, 5s));
  }
}

// A stopped server is noticed by the heartbeats; calls meanwhile fail within their time-out, and the
// client works again once the server resumes.
TEST(RuxChaos, StoppedAndResumedServer) {
  const std::string port = freePort();
  PeerProcess peer({RR_PEER_PATH, "probe", "sync", port});
  const std::string authority = peer.waitReady();
  auto client = TevraFactory().getClient<rrtest::ProbeAsync>("rux.rr://" + authority + "/Probe", kOneSecond);
  ASSERT_TRUE(answersAgain(*client, 5s));
  (void)executed(peer, 100ms);

  peer.signal(SIGSTOP);
  Calls calls;
  std::vector<std::string> sent;                    // the texts of the calls in `calls`, in order
  std::set<std::string> failed;                     // the calls that failed, refused at once or later
  const auto stoppedUntil = Clock::now() + 4500ms;  // beyond the 3 s heartbeat time-out
  for (int i = 0; Clock::now() < stoppedUntil; ++i) {
    const std::string text = "stopped:" + std::to_string(i);
    try {
      calls.add(client->Echo(text));
      sent.push_back(text);
    } catch (const std::exception&) {
      failed.insert(text);  // refused at once, its socket's queue full: a failure too
    }
    for (int wait = 0; wait < 20; ++wait) {
      std::this_thread::sleep_for(5ms);
      calls.poll();
    }
  }
  const auto results = calls.finish();
  // A call sent just before the resume may still be answered within its time-out.
  Clock::duration slowest{};
  for (const Timed& result : results) {
    EXPECT_NE(result.outcome, "<no result>");
    if (result.outcome.rfind("value:", 0) != 0) slowest = std::max(slowest, result.took);
  }
  figure("calls_to_stopped_server_failed_after_s", seconds(slowest));
  EXPECT_LT(slowest, 2500ms);
  peer.signal(SIGCONT);
  EXPECT_TRUE(answersAgain(*client, 5s));
  // Requests that reached the stopped server's socket before the client gave up on the connection
  // are read when it resumes, after every call has failed: each is refused by its deadline. (One
  // sent while the signal was still reaching the server may have been answered: it did not fail.)
  for (std::size_t i = 0; i < results.size(); ++i) {
    if (results[i].outcome.rfind("value:", 0) != 0) failed.insert(sent[i]);
  }
  std::size_t afterFailure = 0;
  for (const auto& text : executed(peer, 300ms)) afterFailure += failed.count(text);
  figure("calls_sent_while_stopped", static_cast<double>(calls.size()));
  figure("failed_calls_executed_after_resume", static_cast<double>(afterFailure));
  EXPECT_EQ(afterFailure, 0u);
}

// 1000 clients in one process against one server, each with requests in flight.
TEST(RuxChaos, ThousandClientsAgainstOneServer) {
  MoreFiles files;
  PeerProcess peer({"serve", "1048576"});
  const std::string authority = peer.waitReady();
  auto corla = std::make_shared<RuxCorla>();
  constexpr int kClients = 1000;
  std::vector<std::unique_ptr<zmq::socket_t>> dealers;
  std::vector<std::shared_ptr<Recorder>> clients;
  for (int i = 0; i < kClients; ++i) {
    dealers.push_back(corla->createDealer());
    clients.push_back(std::make_shared<Recorder>());
    corla->registerClient(getSocketIdentity(*dealers.back()), "rux.rr://" + authority + "/Echo", clients.back(), {});
  }
  for (int i = 0; i < kClients; ++i) ASSERT_TRUE(clients[i]->waitForEvent(CONNECTED)) << "client " << i;
  const std::string service = createFrame0(vantor::corla::util::topicNameHash("/Echo"));
  const int rounds = 5 * scale();
  const long before = residentKiB();
  const auto start = Clock::now();
  for (int round = 0; round < rounds; ++round) {
    for (int i = 0; i < kClients; ++i) ASSERT_TRUE(sendMessage(*dealers[i], service, header(round), "call"));
    for (int i = 0; i < kClients; ++i) ASSERT_TRUE(clients[i]->waitForMessages(round + 1)) << "client " << i;
  }
  const double elapsed = seconds(Clock::now() - start);
  figure("calls_per_second_1000_clients", kClients * rounds / elapsed);
  figure("calls", kClients * rounds);
  figure("rss_growth_kib_over_calls", static_cast<double>(residentKiB() - before));
}

// 100 topics with 10 subscribers each, all over loopback; what is published after every
// subscription took effect arrives.
TEST(RuxChaos, HundredTopicsWithTenSubscribersEach) {
  MoreFiles files;
  constexpr int kTopics = 100;
  constexpr int kSubscribers = 10;
  auto publisherCorla = std::make_shared<RuxCorla>();
  auto dealer = publisherCorla->createDealer();
  auto publisher = std::make_shared<Recorder>();
  const std::string endpoint = "tcp://127.0.0.1:0";
  publisherCorla->registerPublisher(endpoint, getSocketIdentity(*dealer), publisher, {});
  ASSERT_TRUE(publisher->waitForEvent(REGISTERED));
  const std::string authority = publisherCorla->boundEndpoint(endpoint).substr(6);

  std::vector<std::string> frames;
  for (int t = 0; t < kTopics; ++t)
    frames.push_back(createFrame0(vantor::corla::util::topicNameHash("/t" + std::to_string(t))));
  std::vector<std::shared_ptr<RuxCorla>> corlas;
  std::vector<std::vector<std::shared_ptr<Recorder>>> subscribers(kSubscribers);
  for (int s = 0; s < kSubscribers; ++s) {
    corlas.push_back(std::make_shared<RuxCorla>());
    for (int t = 0; t < kTopics; ++t) {
      subscribers[s].push_back(std::make_shared<Recorder>());
      corlas[s]->registerSubscriber("rux.ps://" + authority + "/t" + std::to_string(t), frames[t], subscribers[s][t]);
    }
  }
  // Probe each topic until every subscriber has one sample of it.
  auto everyoneHasOne = [&] {
    for (const auto& perTopic : subscribers) {
      for (const auto& subscriber : perTopic) {
        if (subscriber->messages().empty()) return false;
      }
    }
    return true;
  };
  for (int i = 0; i < 500 && !everyoneHasOne(); ++i) {
    for (int t = 0; t < kTopics; ++t) (void)sendMessage(*dealer, frames[t], header(-1), "probe");
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_TRUE(everyoneHasOne());
  std::vector<std::vector<std::size_t>> probes(kSubscribers, std::vector<std::size_t>(kTopics));
  for (int s = 0; s < kSubscribers; ++s) {
    for (int t = 0; t < kTopics; ++t) probes[s][t] = subscribers[s][t]->messages().size();
  }

  const int rounds = 50 * scale();
  const long before = residentKiB();
  for (int round = 0; round < rounds; ++round) {
    for (int t = 0; t < kTopics; ++t) {
      // The publisher's inbound queue refuses a sample while it is full: wait for room, so that
      // only what the transport lost after taking a sample counts as lost.
      const auto until = Clock::now() + 10s;
      while (!sendMessage(*dealer, frames[t], header(round), "sample") && Clock::now() < until) {
        zmq::pollitem_t room{dealer->handle(), 0, ZMQ_POLLOUT, 0};
        zmq::poll(&room, 1, 100ms);
      }
    }
    std::this_thread::sleep_for(10ms);  // about 10,000 samples a second, 100,000 deliveries
  }
  const std::size_t sent = static_cast<std::size_t>(rounds) * kTopics * kSubscribers;
  auto countReceived = [&] {
    std::size_t count = 0;
    for (int s = 0; s < kSubscribers; ++s) {
      for (int t = 0; t < kTopics; ++t) count += subscribers[s][t]->messages().size() - probes[s][t];
    }
    return count;
  };
  // Deliveries still in the queues count: wait until all arrived or none arrived for a second.
  std::size_t received = countReceived();
  for (auto quietSince = Clock::now(); received < sent && Clock::now() - quietSince < 1s;) {
    std::this_thread::sleep_for(50ms);
    if (const std::size_t now = countReceived(); now != received) {
      received = now;
      quietSince = Clock::now();
    }
  }
  figure("samples_expected", static_cast<double>(sent));
  figure("samples_lost", static_cast<double>(sent - std::min(sent, received)));
  figure("rss_growth_kib_over_samples", static_cast<double>(residentKiB() - before));
  EXPECT_GE(received, sent * 99 / 100);
}

// Random and truncated frames sent at a server and at a subscriber: both stay up and keep serving
// well-formed peers.
TEST(RuxChaos, JunkAtAServerAndASubscriber) {
  std::mt19937 random(20261217);
  auto junk = [&](std::size_t maxSize) {
    std::string bytes(random() % maxSize, '\0');
    for (auto& byte : bytes) byte = static_cast<char>(random());
    return bytes;
  };
  const std::string probeFrame = createFrame0(vantor::corla::util::topicNameHash("/Probe"));

  PeerProcess server({RR_PEER_PATH, "probe", "async"});
  const std::string authority = server.waitReady();
  auto client = TevraFactory().getClient<rrtest::ProbeAsync>("rux.rr://" + authority + "/Probe", kOneSecond);
  ASSERT_TRUE(answersAgain(*client, 5s));

  // The subscriber side: a raw publisher that sends junk between well-formed samples of the topic.
  zmq::context_t context;
  zmq::socket_t rawPublisher(context, zmq::socket_type::pub);
  rawPublisher.set(zmq::sockopt::linger, 0);
  rawPublisher.bind("tcp://127.0.0.1:0");
  const std::string publisherAuthority = rawPublisher.get(zmq::sockopt::last_endpoint).substr(6);
  const std::string topic = createFrame0(vantor::corla::util::topicNameHash("/junk"));
  auto corla = std::make_shared<RuxCorla>();
  auto subscriber = std::make_shared<Recorder>();
  corla->registerSubscriber("rux.ps://" + publisherAuthority + "/junk", topic, subscriber);
  ASSERT_TRUE(subscriber->waitForEvent(REGISTERED));

  std::vector<std::unique_ptr<zmq::socket_t>> attackers;
  for (int i = 0; i < 4; ++i) {
    attackers.push_back(std::make_unique<zmq::socket_t>(context, zmq::socket_type::dealer));
    attackers.back()->set(zmq::sockopt::linger, 0);
    attackers.back()->connect("tcp://" + authority);
  }
  std::size_t answered = 0;
  std::size_t calls = 0;
  std::size_t wellFormedSamples = 0;
  const auto until = Clock::now() + std::chrono::seconds(2 * scale());
  while (Clock::now() < until) {
    for (auto& attacker : attackers) {
      for (int n = 0; n < 20; ++n) {
        const int frames = 1 + static_cast<int>(random() % 5);
        for (int f = 0; f < frames; ++f) {
          // Truncated requests: a valid frame 0 followed by junk, or junk alone.
          std::string frame = f == 0 && random() % 2 == 0 ? probeFrame.substr(0, random() % 9) : junk(64);
          (void)sendFrame(
              *attacker, zmq::buffer(frame),
              f + 1 < frames ? zmq::send_flags::dontwait | zmq::send_flags::sndmore : zmq::send_flags::dontwait);
        }
      }
    }
    for (int n = 0; n < 20; ++n) {
      const std::string frame0 = random() % 2 == 0 ? topic + junk(4) : topic.substr(0, random() % 8);
      const int frames = static_cast<int>(random() % 4);
      (void)sendFrame(rawPublisher, zmq::buffer(frame0), frames > 0 ? zmq::send_flags::sndmore : zmq::send_flags::none);
      for (int f = 0; f < frames; ++f) {
        (void)sendFrame(rawPublisher, zmq::buffer(junk(64)),
                        f + 1 < frames ? zmq::send_flags::sndmore : zmq::send_flags::none);
      }
    }
    if (sendMessage(rawPublisher, topic, header(static_cast<std::int32_t>(wellFormedSamples)), "well-formed"))
      ++wellFormedSamples;
    auto call = client->Echo("through the junk");
    ++calls;
    answered += outcome(call) == "value:Echo:through the junk" ? 1 : 0;
  }
  figure("calls_through_junk", static_cast<double>(calls));
  figure("calls_answered_through_junk", static_cast<double>(answered));
  EXPECT_EQ(answered, calls);
  std::size_t seen = 0;
  for (const auto& message : subscriber->messages()) seen += message.size() == 3 && message[2] == "well-formed" ? 1 : 0;
  figure("well_formed_samples_seen", static_cast<double>(seen));
  EXPECT_GT(seen, 0u);
  EXPECT_TRUE(answersAgain(*client, 5s));
}
