// The rux request/reply and publish/subscribe paths and the OPC UA client between two hosts: two
// network namespaces joined by a veth pair, loopback down in both, so that nothing can silently
// depend on loopback. A server process in the first host, its caller in the second.
// Needs root and network namespaces; skipped with the reason where the machine does not allow them.

#include <gtest/gtest.h>

#include <thread>

#include "NodeOpcUaServer.hpp"
#include "PeerProcess.hpp"
#include "TwoHosts.hpp"

namespace {

using namespace std::chrono_literals;
using testsupport::PeerProcess;

class TwoHosts : public testsupport::TwoHosts {
 protected:
  TwoHosts() : testsupport::TwoHosts("two") {}
};

// The value of the peer's first line that starts with "READY ", skipping what it says before.
std::string readyValue(PeerProcess& peer, std::chrono::seconds timeout) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < until) {
    const std::string line =
        peer.readLine(std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()));
    if (line.rfind("READY ", 0) == 0) return line.substr(6);
    if (line.empty()) break;
  }
  return "";
}

// The peer's first line that starts with `prefix`, skipping what it says before; "" when none comes.
std::string lineStartingWith(PeerProcess& peer, const std::string& prefix, std::chrono::seconds timeout) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < until) {
    const std::string line =
        peer.readLine(std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()));
    if (line.rfind(prefix, 0) == 0) return line;
    if (line.empty()) break;
  }
  return "";
}

}  // namespace

TEST_F(TwoHosts, RuxRequestReplyAndPublishSubscribeCrossTheLink) {
  PeerProcess server(inFirst({TWO_HOST_RUX_PEER, "serve", kFirstAddress}), PeerProcess::Io::Piped);
  ASSERT_TRUE(server.started());
  const std::string authorities = readyValue(server, 30s);
  const auto space = authorities.find(' ');
  ASSERT_NE(space, std::string::npos) << "the server did not say where it serves";
  EXPECT_EQ(authorities.rfind(std::string(kFirstAddress) + ":", 0), 0u) << authorities;
  PeerProcess caller(
      inSecond({TWO_HOST_RUX_PEER, "call", authorities.substr(0, space), authorities.substr(space + 1)}));
  ASSERT_TRUE(caller.started());
  // Codes: 0 done, 1 out of time, 2 a wrong answer, 3 a failure.
  EXPECT_EQ(caller.wait(60s), 0);
}

TEST_F(TwoHosts, OpcUaClientReachesTheServerOfTheOtherHost) {
  opcua_test::TempDir directory;
  PeerProcess server(inFirst({OPCUA_TEST_NODE, OPCUA_TEST_SERVER_DIR "/server.js", "--pki", directory.path() + "/pki",
                              "--host", kFirstAddress}),
                     PeerProcess::Io::Piped);
  ASSERT_TRUE(server.started());
  const std::string port = readyValue(server, 60s);
  ASSERT_FALSE(port.empty()) << "the OPC UA server did not come up";
  PeerProcess client(
      inSecond({TWO_HOST_OPCUA_CLIENT, "opc.tcp://" + std::string(kFirstAddress) + ":" + port + "/test"}));
  ASSERT_TRUE(client.started());
  // Codes: 0 done, 1 out of time, 2 a wrong value, 3 a failure.
  EXPECT_EQ(client.wait(60s), 0);
}

TEST_F(TwoHosts, OpcUaCutLinkIsNoticedWithinTheSubscriptionKeepAlive) {
  // The server's end of the link goes down for four seconds: no packet and no reset reaches the
  // client, whose session keep-alive would take five seconds and more to notice. Its subscription
  // promises an answer at least every second, so the monitored item reports the loss within
  // that and a margin (about two seconds), and delivers again once the link is back.
  opcua_test::TempDir directory;
  PeerProcess server(inFirst({OPCUA_TEST_NODE, OPCUA_TEST_SERVER_DIR "/server.js", "--pki", directory.path() + "/pki",
                              "--host", kFirstAddress}),
                     PeerProcess::Io::Piped);
  ASSERT_TRUE(server.started());
  const std::string port = readyValue(server, 60s);
  ASSERT_FALSE(port.empty()) << "the OPC UA server did not come up";
  PeerProcess client(
      inSecond({TWO_HOST_OPCUA_CLIENT, "opc.tcp://" + std::string(kFirstAddress) + ":" + port + "/test", "cut"}),
      PeerProcess::Io::Piped);
  ASSERT_TRUE(client.started());
  ASSERT_EQ(lineStartingWith(client, "MONITORING", 30s), "MONITORING");

  ASSERT_TRUE(setLinkUp(false));
  const auto cut = std::chrono::steady_clock::now();
  const std::string lost = lineStartingWith(client, "LOST ", 6s);
  std::this_thread::sleep_until(cut + 4s);
  ASSERT_TRUE(setLinkUp(true));
  ASSERT_EQ(lost.rfind("LOST ", 0), 0u) << "not noticed within 6 s: '" << lost << "'";
  const std::chrono::milliseconds lostAt(std::stoll(lost.substr(5)));
  const auto noticed = lostAt - std::chrono::duration_cast<std::chrono::milliseconds>(cut.time_since_epoch());
  EXPECT_LT(noticed, 3000ms) << "noticed after " << noticed.count() << " ms";
  // Codes: 0 back and delivering, 1 out of time, 3 a failure.
  EXPECT_EQ(client.wait(60s), 0);
}
