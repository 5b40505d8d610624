// Publish/subscribe under hostile peers and starvation (label "chaos"), against peers in other
// processes: a subscription flood at a publisher, a subscriber stopped for a while. Each test prints
// its figures as "FIGURE <name> <value>" lines; CHAOS_SCALE (default 1) multiplies the flood's
// length (at 30: a 60 s flood).

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "SubscriptionFlood.hpp"
#include "figures.hpp"
#include "peer_process.hpp"
#include "recorder.hpp"
#include "rux.pb.h"
#include "vantor/corla/rux/RuxCorla.hpp"
#include "vantor/corla/util/util.hpp"

using namespace std::chrono_literals;
using namespace vantor::corla::rux::detail;
using ruxtest::PeerProcess;
using ruxtest::Recorder;
using testsupport::processStatusKiB;
using testsupport::SubscriptionFlood;
using vantor::corla::util::topicNameHash;

// Named apart: the target builds its sources as one unit.
namespace pubsubchaos {

// Under sanitizers a process holds freed memory back (quarantine): its resident size says nothing
// about what it keeps.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kMemoryMeasured = false;
#else
constexpr bool kMemoryMeasured = true;
#endif

using chaos::figure;
using chaos::scale;

std::size_t received(const Recorder& subscriber) { return subscriber.messages().size(); }

// The ports of the peers connected to the local TCP port `port` (IPv4), from the kernel's table.
std::set<unsigned> peerPortsAt(unsigned port) {
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // the column names
  std::set<unsigned> ports;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    fields >> slot >> local >> remote >> state;
    const auto portOf = [](const std::string& address) {
      return static_cast<unsigned>(std::stoul(address.substr(address.find(':') + 1), nullptr, 16));
    };
    if (state == "01" && portOf(local) == port) ports.insert(portOf(remote));
  }
  return ports;
}

}  // namespace pubsubchaos

// A peer that floods a publisher's endpoint with subscriptions, each to a topic it never asked for
// before, over four connections that it opens again whenever they are closed. The publisher's
// memory grows by a bounded amount, and its subscribers on the same host, the one there before and
// one that comes during the flood, get their samples throughout.
TEST(RuxPubSubChaos, SubscriptionFloodCostsThePublisherABoundedAmount) {
  PeerProcess publisher({"publish", "/legit:16"});
  const std::string authority = publisher.waitReady();
  const std::string host = authority.substr(0, authority.rfind(':'));
  const int port = std::stoi(authority.substr(authority.rfind(':') + 1));
  const std::string uri = "rux.ps://" + authority + "/legit";
  const std::string frame = createFrame0(topicNameHash("/legit"));

  auto corla = std::make_shared<RuxCorla>();
  auto before = std::make_shared<Recorder>();
  corla->registerSubscriber(uri, frame, before);
  ASSERT_TRUE(before->waitForMessages(1));
  const long residentBefore = processStatusKiB(publisher.pid(), "VmRSS:");

  const auto half = std::chrono::seconds(pubsubchaos::scale());
  auto during = std::make_shared<Recorder>();
  std::size_t beforeGotInFirstHalf = 0;
  std::size_t beforeGotInSecondHalf = 0;
  {
    SubscriptionFlood flood(host, port, frame.substr(4));  // frames of the transport's version
    const std::size_t atStart = pubsubchaos::received(*before);
    std::this_thread::sleep_for(half);
    corla->registerSubscriber(uri, frame, during);
    const std::size_t atHalf = pubsubchaos::received(*before);
    std::this_thread::sleep_for(half);
    beforeGotInFirstHalf = atHalf - atStart;
    beforeGotInSecondHalf = pubsubchaos::received(*before) - atHalf;
    pubsubchaos::figure("flood_seconds", 2.0 * static_cast<double>(half.count()));
    pubsubchaos::figure("flood_subscriptions_written", static_cast<double>(flood.subscriptionsWritten()));
    pubsubchaos::figure("flood_connections", static_cast<double>(flood.connectionsMade()));
  }
  const long peak = processStatusKiB(publisher.pid(), "VmHWM:");
  const long residentAfter = processStatusKiB(publisher.pid(), "VmRSS:");
  pubsubchaos::figure("publisher_rss_kib_before_flood", static_cast<double>(residentBefore));
  pubsubchaos::figure("publisher_rss_kib_after_flood", static_cast<double>(residentAfter));
  pubsubchaos::figure("publisher_peak_rss_growth_kib", static_cast<double>(peak - residentBefore));
  pubsubchaos::figure("samples_to_the_earlier_subscriber_in_the_second_half",
                      static_cast<double>(beforeGotInSecondHalf));
  if (pubsubchaos::kMemoryMeasured) {
    EXPECT_LT(peak - residentBefore, 32 * 1024);
  }
  EXPECT_GT(beforeGotInFirstHalf, 0u);
  EXPECT_GT(beforeGotInSecondHalf, 0u);
  EXPECT_TRUE(during->waitForMessages(1, 5s));
  auto after = std::make_shared<Recorder>();
  corla->registerSubscriber(uri, frame, after);
  EXPECT_TRUE(after->waitForMessages(1, 5s));
}

// A subscriber too slow for its publisher, whose queue therefore stays full, and one whose process
// is stopped for longer than its heartbeat time-out, as under CPU starvation, keep their
// connections.
TEST(RuxPubSubChaos, SlowOrStoppedSubscriberKeepsItsConnection) {
  auto corla = std::make_shared<RuxCorla>();
  auto dealer = corla->createDealer();
  auto publisher = std::make_shared<Recorder>();
  const std::string endpoint = "tcp://127.0.0.1:0";
  corla->registerPublisher(endpoint, getSocketIdentity(*dealer), publisher, {});
  ASSERT_TRUE(publisher->waitForEvent(REGISTERED));
  const std::string authority = corla->boundEndpoint(endpoint).substr(6);
  const unsigned port = static_cast<unsigned>(std::stoul(authority.substr(authority.rfind(':') + 1)));

  std::atomic<bool> publishing{true};
  std::thread samples([&] {
    const std::string frame = createFrame0(topicNameHash("/slow"));
    const std::string header = vantor::corla::rux::rr::RuxHeader().SerializeAsString();
    const std::string payload(256, 's');
    const auto more = zmq::send_flags::dontwait | zmq::send_flags::sndmore;
    while (publishing) {
      for (int i = 0; i < 10; ++i) {
        if (sendFrame(*dealer, zmq::buffer(frame), more)) {
          (void)sendFrame(*dealer, zmq::buffer(header), more);
          (void)sendFrame(*dealer, zmq::buffer(payload), zmq::send_flags::dontwait);
        }
      }
      std::this_thread::sleep_for(1ms);
    }
  });
  // Heartbeats every 100 ms, a peer silent for 300 ms given up; 20 ms taken over each sample.
  PeerProcess subscriber({"subscribe", authority, "/slow", "100", "300", "20"});
  subscriber.waitReady();
  std::set<unsigned> connected;
  for (int i = 0; i < 200 && connected.empty(); ++i) {
    std::this_thread::sleep_for(10ms);
    connected = pubsubchaos::peerPortsAt(port);
  }
  ASSERT_EQ(connected.size(), 1u);

  std::this_thread::sleep_for(1500ms);
  const std::set<unsigned> whileSlow = pubsubchaos::peerPortsAt(port);
  subscriber.signal(SIGSTOP);
  std::this_thread::sleep_for(1500ms);
  subscriber.signal(SIGCONT);
  std::this_thread::sleep_for(1s);
  const std::set<unsigned> afterwards = pubsubchaos::peerPortsAt(port);
  publishing = false;
  samples.join();
  EXPECT_EQ(whileSlow, connected);
  EXPECT_EQ(afterwards, connected);
}
