// DDS between two hosts: two network namespaces joined by a veth pair, with loopback down in both,
// and addresses that exist only inside them. A publisher process in one, configured by a
// participant profile of an XML library that holds nothing else, and a subscriber process in the
// other, configured by the participant properties, find each other and carry samples with guide
// stars across: through Fast DDS's writer and reader on the transport's participants, and through
// the binding's publisher and subscriber.
// Needs root and network namespaces; skipped with the reason where the machine does not allow them.

#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <fstream>

#include "PeerProcess.hpp"
#include "TwoHosts.hpp"

namespace {

using namespace std::chrono_literals;

constexpr const char* kPublisherAddress = testsupport::TwoHosts::kFirstAddress;
constexpr const char* kSubscriberAddress = testsupport::TwoHosts::kSecondAddress;

// The publisher on the first host, the subscriber on the second.
class TwoHosts : public testsupport::TwoHosts {
 protected:
  TwoHosts() : testsupport::TwoHosts("dds") {}

  void TearDown() override {
    testsupport::TwoHosts::TearDown();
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
      <interfaceWhiteList><address>)"
         << kPublisherAddress << R"(</address></interfaceWhiteList>
    </transport_descriptor>
  </transport_descriptors>
  <participant profile_name="hosta_participant">
    <rtps>
      <useBuiltinTransports>false</useBuiltinTransports>
      <userTransports><transport_id>hosta_udp</transport_id></userTransports>
      <defaultUnicastLocatorList>
        <locator><udpv4><address>)"
         << kPublisherAddress << R"(</address></udpv4></locator>
      </defaultUnicastLocatorList>
      <builtin>
        <avoid_builtin_multicast>true</avoid_builtin_multicast>
        <metatrafficUnicastLocatorList>
          <locator><udpv4><address>)"
         << kPublisherAddress << R"(</address></udpv4></locator>
        </metatrafficUnicastLocatorList>
        <initialPeersList>
          <locator><udpv4><address>)"
         << kSubscriberAddress << R"(</address></udpv4></locator>
        </initialPeersList>
      </builtin>
    </rtps>
  </participant>
</profiles>
)";
    return profileFile_;
  }

  std::string profileFile_;
};

TEST_F(TwoHosts, APublisherAndASubscriberFindEachOtherAcrossTheLink) {
  const std::string domain = "36";
  const std::string topic = "two_host_presets";
  PeerProcess subscriber(inSecond({DDS_TWO_HOST_PEER, "subscribe", domain, topic, kSubscriberAddress,
                                   std::string("dds.participant.interfaces=") + kSubscriberAddress,
                                   std::string("dds.participant.initial_peers=") + kPublisherAddress}));
  ASSERT_TRUE(subscriber.started());
  PeerProcess publisher(inFirst({DDS_TWO_HOST_PEER, "publish", domain, topic, kPublisherAddress,
                                 "dds.qos.profile.file=" + writeProfile(), "dds.qos.profile.library=hosta"}));
  ASSERT_TRUE(publisher.started());
  // Codes: 0 done, 1 out of time, 2 a sample changed, 3 DDS failure, 4 a socket off its address.
  EXPECT_EQ(subscriber.wait(70s), 0) << "the subscriber";
  EXPECT_EQ(publisher.wait(40s), 0) << "the publisher";
}

TEST_F(TwoHosts, TheBindingsPublisherAndSubscriberFindEachOtherAcrossTheLink) {
  const std::string domain = "36";
  const std::string topic = "two_host_binding";
  PeerProcess subscriber(inSecond({DDS_TWO_HOST_PEER, "subscribe-binding", domain, topic, kSubscriberAddress,
                                   std::string("dds.participant.interfaces=") + kSubscriberAddress,
                                   std::string("dds.participant.initial_peers=") + kPublisherAddress}));
  ASSERT_TRUE(subscriber.started());
  // The library's entity profiles are absent: the binding's entities take the default QoS.
  PeerProcess publisher(inFirst({DDS_TWO_HOST_PEER, "publish-binding", domain, topic, kPublisherAddress,
                                 "dds.qos.profile.file=" + writeProfile(), "dds.qos.profile.library=hosta"}));
  ASSERT_TRUE(publisher.started());
  // Codes: 0 done, 1 out of time, 2 a sample changed, 3 DDS failure, 4 a socket off its address.
  EXPECT_EQ(subscriber.wait(70s), 0) << "the subscriber";
  publisher.signal(SIGTERM);
  EXPECT_EQ(publisher.wait(20s), 0) << "the publisher";
}

}  // namespace
