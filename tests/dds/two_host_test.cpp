// DDS between two hosts: two network namespaces joined by a veth pair, with loopback down in both,
// and addresses that exist only inside them. A publisher process in one, configured by a
// participant profile of an XML library, and a subscriber process in the other, configured by the
// participant properties, find each other and carry samples with guide stars across.
// Needs root and network namespaces; skipped with the reason where the machine does not allow them.

#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <thread>
#include <utility>

#include "PeerProcess.hpp"

namespace {

using namespace std::chrono_literals;

// Documentation addresses (RFC 5737): they exist only on the veth pair inside the namespaces.
constexpr const char* kPublisherAddress = "192.0.2.1";
constexpr const char* kSubscriberAddress = "192.0.2.2";

std::string ipCommand() {
  for (const char* path : {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"}) {
    if (access(path, X_OK) == 0) return path;
  }
  return "";
}

// Runs a shell command; its exit code, with what it printed in `output`.
int run(const std::string& command, std::string& output) {
  output.clear();
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return -1;
  std::array<char, 256> chunk{};
  while (std::fgets(chunk.data(), chunk.size(), pipe) != nullptr) output += chunk.data();
  return pclose(pipe);
}

// Two namespaces joined by a veth pair, each with one address; removed with everything in them.
class TwoHosts : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "two hosts need root to create network namespaces";
    ip_ = ipCommand();
    if (ip_.empty()) GTEST_SKIP() << "two hosts need the ip command (iproute2)";
    const std::string suffix = std::to_string(getpid());
    publisherHost_ = "corla-dds-pub-" + suffix;
    subscriberHost_ = "corla-dds-sub-" + suffix;
    const std::string publisherLink = "cddp" + suffix, subscriberLink = "cdds" + suffix;
    std::string output;
    if (run(ip_ + " netns add " + publisherHost_, output) != 0) {
      GTEST_SKIP() << "this machine does not allow network namespaces: " << output;
    }
    created_.push_back(publisherHost_);
    for (const std::string& step :
         {"netns add " + subscriberHost_,
          "link add " + publisherLink + " netns " + publisherHost_ + " type veth peer name " + subscriberLink +
              " netns " + subscriberHost_,
          "-n " + publisherHost_ + " addr add " + kPublisherAddress + "/24 dev " + publisherLink,
          "-n " + subscriberHost_ + " addr add " + kSubscriberAddress + "/24 dev " + subscriberLink,
          "-n " + publisherHost_ + " link set " + publisherLink + " up",
          "-n " + subscriberHost_ + " link set " + subscriberLink + " up"}) {
      const int code = run(ip_ + " " + step, output);
      if (step.rfind("netns add", 0) == 0 && code == 0) created_.push_back(subscriberHost_);
      ASSERT_EQ(code, 0) << "ip " << step << ": " << output;
    }
    // The carrier comes up a moment after the links do, and DDS leaves out an interface without it.
    for (const auto& [host, link] : {std::pair{publisherHost_, publisherLink}, std::pair{subscriberHost_, subscriberLink}}) {
      const auto until = std::chrono::steady_clock::now() + 10s;
      while (run(ip_ + " -n " + host + " link show dev " + link, output), output.find("state UP") == std::string::npos) {
        ASSERT_LT(std::chrono::steady_clock::now(), until) << "the link did not come up: " << output;
        std::this_thread::sleep_for(10ms);
      }
    }
  }

  void TearDown() override {
    std::string output;
    for (const auto& host : created_) run(ip_ + " netns del " + host, output);
    if (!profileFile_.empty()) std::remove(profileFile_.c_str());
  }

  // The publisher's participant profile: UDP on its own address alone, the subscriber's address
  // as the initial peer, no multicast.
  std::string writeProfile() {
    profileFile_ = ::testing::TempDir() + "dds_two_host_" + std::to_string(getpid()) + ".xml";
    std::ofstream file(profileFile_);
    file << R"(<?xml version="1.0" encoding="UTF-8"?>
<profiles xmlns="http://www.eprosima.com/XMLSchemas/fastRTPS_Profiles">
  <transport_descriptors>
    <transport_descriptor>
      <transport_id>hosta_udp</transport_id>
      <type>UDPv4</type>
      <interfaceWhiteList><address>)" << kPublisherAddress << R"(</address></interfaceWhiteList>
    </transport_descriptor>
  </transport_descriptors>
  <participant profile_name="hosta_participant">
    <rtps>
      <useBuiltinTransports>false</useBuiltinTransports>
      <userTransports><transport_id>hosta_udp</transport_id></userTransports>
      <defaultUnicastLocatorList>
        <locator><udpv4><address>)" << kPublisherAddress << R"(</address></udpv4></locator>
      </defaultUnicastLocatorList>
      <builtin>
        <avoid_builtin_multicast>true</avoid_builtin_multicast>
        <metatrafficUnicastLocatorList>
          <locator><udpv4><address>)" << kPublisherAddress << R"(</address></udpv4></locator>
        </metatrafficUnicastLocatorList>
        <initialPeersList>
          <locator><udpv4><address>)" << kSubscriberAddress << R"(</address></udpv4></locator>
        </initialPeersList>
      </builtin>
    </rtps>
  </participant>
</profiles>
)";
    return profileFile_;
  }

  std::vector<std::string> inHost(const std::string& host, std::vector<std::string> command) const {
    std::vector<std::string> args{ip_, "netns", "exec", host};
    args.insert(args.end(), command.begin(), command.end());
    return args;
  }

  std::string ip_;
  std::string publisherHost_, subscriberHost_;
  std::vector<std::string> created_;
  std::string profileFile_;
};

TEST_F(TwoHosts, APublisherAndASubscriberFindEachOtherAcrossTheLink) {
  const std::string domain = "36";
  const std::string topic = "two_host_presets";
  PeerProcess subscriber(inHost(subscriberHost_, {DDS_TWO_HOST_PEER, "subscribe", domain, topic, kSubscriberAddress,
                                                  std::string("dds.participant.interfaces=") + kSubscriberAddress,
                                                  std::string("dds.participant.initial_peers=") + kPublisherAddress}));
  ASSERT_TRUE(subscriber.started());
  PeerProcess publisher(inHost(publisherHost_, {DDS_TWO_HOST_PEER, "publish", domain, topic, kPublisherAddress,
                                                "dds.qos.profile.file=" + writeProfile(),
                                                "dds.qos.profile.library=hosta"}));
  ASSERT_TRUE(publisher.started());
  // Codes: 0 done, 1 out of time, 2 a sample changed, 3 DDS failure, 4 a socket off its address.
  EXPECT_EQ(subscriber.wait(70s), 0) << "the subscriber";
  EXPECT_EQ(publisher.wait(40s), 0) << "the publisher";
}

}  // namespace
