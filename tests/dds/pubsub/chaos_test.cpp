// A publisher process killed (SIGKILL) under a subscriber of this one. The corla subscriber hands
// on samples with valid data only, so a plain DDS reader of the same topic beside it shows that the
// record goes not alive (no writers) once the publisher's participant lease runs out; the corla
// subscriber then takes records again from a new publisher process. The publishers announce a
// lease of one second, so that the test waits seconds, not the default twenty. Prints how long each
// step took.

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>

#include <fastdds/dds/core/LoanableSequence.hpp>
#include <fastdds/dds/domain/DomainParticipant.hpp>
#include <fastdds/dds/subscriber/DataReader.hpp>
#include <fastdds/dds/subscriber/SampleInfo.hpp>
#include <fastdds/dds/subscriber/Subscriber.hpp>
#include <fastdds/dds/topic/Topic.hpp>

#include "Fixture.hpp"
#include "PeerProcess.hpp"
#include "kupolix/dds/KupolixDdsTopicDataTypes.hpp"
#include "vantor/corla/dds/DdsCorla.hpp"

namespace ddsps {
namespace {

namespace fdds = eprosima::fastdds::dds;
namespace compat = vantor::corla::dds::compat;
using Clock = std::chrono::steady_clock;
using Subscriber = ps::Subscriber<kupolix::AzrotSv>;
using Event = ps::DataEvent<kupolix::AzrotSv>;

constexpr int kCycles = 2;

// Counts the records with valid data that the subscription delivered.
class Deliveries {
 public:
  void add(const Event& e) {
    if (e.hasValidData()) ++records_;
  }
  int records() const { return records_; }
  // Waits until there are more than `than`; how long that took, or -1 ms.
  std::chrono::milliseconds waitForMore(int than, std::chrono::milliseconds timeout) const {
    const auto start = Clock::now();
    return waitUntil([&] { return records_ > than; }, timeout)
               ? std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start)
               : -1ms;
  }

 private:
  std::atomic<int> records_{0};
};

// A plain DDS reader of a topic, on a participant of a transport object of its own: it sees the
// instance states that the corla layer does not hand on.
class InstanceWitness {
 public:
  InstanceWitness(const std::string& uri, const std::string& topicName)
      : corla_(std::make_shared<vantor::corla::dds::detail::DdsCorla>()),
        participant_(corla_->getDomainParticipant(uri, {})) {
    fdds::TypeSupport type(new dds_::AzrotSvPubSubType());
    if (compat::dds::register_type(type, participant_.get()) != compat::dds::RETCODE_OK) {
      throw std::runtime_error("cannot register the type");
    }
    fdds::Topic* topic = participant_->create_topic(topicName, type.get_type_name(), fdds::TOPIC_QOS_DEFAULT);
    fdds::Subscriber* subscriber = participant_->create_subscriber(fdds::SUBSCRIBER_QOS_DEFAULT);
    reader_ = topic && subscriber ? subscriber->create_datareader(topic, fdds::DATAREADER_QOS_DEFAULT) : nullptr;
    if (reader_ == nullptr) throw std::runtime_error("cannot make the witness reader");
  }
  ~InstanceWitness() { participant_->delete_contained_entities(); }

  // Waits until the reader holds a record of a live writer; whether it came within `timeout`.
  bool waitAlive(std::chrono::milliseconds timeout) {
    return waitUntil([&] { return writers() > 0 && holds(fdds::ALIVE_INSTANCE_STATE); }, timeout);
  }

  // Waits until the writers of the topic are gone (their liveliness lost) and the record held by the
  // reader is no longer alive (no writers); how long that took, or -1 ms.
  std::chrono::milliseconds waitNotAlive(std::chrono::milliseconds timeout) {
    const auto start = Clock::now();
    while (!notAlive()) {
      if (Clock::now() - start > timeout) return -1ms;
      std::this_thread::sleep_for(20ms);
    }
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
  }

 private:
  bool notAlive() { return writers() == 0 && holds(fdds::NOT_ALIVE_NO_WRITERS_INSTANCE_STATE); }

  int writers() {
    fdds::SubscriptionMatchedStatus matched;
    reader_->get_subscription_matched_status(matched);
    return matched.current_count;
  }

  // Whether the record the reader holds is in `state`.
  bool holds(fdds::InstanceStateKind state) {
    fdds::LoanableSequence<dds_::AzrotSv> samples;
    fdds::SampleInfoSeq infos;
    if (compat::dds::code(reader_->read(samples, infos, 1, fdds::ANY_SAMPLE_STATE, fdds::ANY_VIEW_STATE,
                                        fdds::ANY_INSTANCE_STATE)) != compat::dds::RETCODE_OK) {
      return false;
    }
    const bool in = infos.length() > 0 && infos[0].instance_state == state;
    reader_->return_loan(samples, infos);
    return in;
  }

  std::shared_ptr<vantor::corla::dds::detail::DdsCorla> corla_;
  std::shared_ptr<fdds::DomainParticipant> participant_;
  fdds::DataReader* reader_ = nullptr;
};

// A profile library whose participant is on loopback alone, as the transport's default one, with a
// short lease; its other entities have the default QoS.
std::string writeShortLeaseProfile() {
  const std::string path = ::testing::TempDir() + "dds_chaos_" + std::to_string(getpid()) + ".xml";
  std::ofstream file(path);
  file << R"(<?xml version="1.0" encoding="UTF-8"?>
<profiles xmlns="http://www.eprosima.com/XMLSchemas/fastRTPS_Profiles">
  <transport_descriptors>
    <transport_descriptor>
      <transport_id>loopback_udp</transport_id>
      <type>UDPv4</type>
      <interfaceWhiteList><address>127.0.0.1</address></interfaceWhiteList>
    </transport_descriptor>
  </transport_descriptors>
  <participant profile_name="chaos_participant">
    <rtps>
      <useBuiltinTransports>false</useBuiltinTransports>
      <userTransports><transport_id>loopback_udp</transport_id></userTransports>
      <defaultUnicastLocatorList>
        <locator><udpv4><address>127.0.0.1</address></udpv4></locator>
      </defaultUnicastLocatorList>
      <builtin>
        <discovery_config>
          <leaseDuration><sec>1</sec></leaseDuration>
          <leaseAnnouncement><nanosec>250000000</nanosec></leaseAnnouncement>
        </discovery_config>
        <avoid_builtin_multicast>true</avoid_builtin_multicast>
        <metatrafficUnicastLocatorList>
          <locator><udpv4><address>127.0.0.1</address></udpv4></locator>
        </metatrafficUnicastLocatorList>
        <initialPeersList>
          <locator><udpv4><address>127.0.0.1</address></udpv4></locator>
        </initialPeersList>
      </builtin>
    </rtps>
  </participant>
  <topic profile_name="chaos_topic"/>
  <publisher profile_name="chaos_publisher"/>
  <data_writer profile_name="chaos_datawriter"/>
</profiles>
)";
  return path;
}

}  // namespace

TEST(DdsChaos, KilledPublisherProcessIsSeenNotAliveAndANewOneIsTakenAgain) {
  const std::string prefix = "chaos_" + std::to_string(getpid());
  const std::string topic = prefix + "_kupolix_AzrotSv";
  const std::string uri = "dds.ps://" DDS_PS_DOMAIN "/" + topic;
  const std::string profile = writeShortLeaseProfile();
  auto subscriber = factory().getSubscriber<kupolix::AzrotSv>(uri);
  Deliveries deliveries;
  auto subscription = subscriber->subscribeAsync(ps::DataEventFilter<kupolix::AzrotSv>(),
                                                 [&](Subscriber&, const Event& e) { deliveries.add(e); });
  InstanceWitness witness(uri, topic);
  const std::vector<std::string> peerCommand{
      DDS_PUBSUB_PEER, DDS_PS_DOMAIN, prefix, "60", "dds.qos.profile.file=" + profile, "dds.qos.profile.library=chaos"};

  auto publisher = std::make_unique<PeerProcess>(peerCommand);
  ASSERT_TRUE(publisher->started());
  auto took = deliveries.waitForMore(0, 45s);
  ASSERT_GE(took.count(), 0) << "nothing came from the first publisher";
  std::cout << "first record after " << took.count() << " ms\n";

  for (int cycle = 1; cycle <= kCycles; ++cycle) {
    ASSERT_TRUE(witness.waitAlive(30s)) << "cycle " << cycle << ": the plain reader has no live record";
    publisher->signal(SIGKILL);
    ASSERT_EQ(publisher->wait(10s), 128 + SIGKILL);
    took = witness.waitNotAlive(20s);
    EXPECT_GE(took.count(), 0) << "cycle " << cycle << ": the killed publisher's record never went not alive";
    std::cout << "cycle " << cycle << ": not alive " << took.count() << " ms after the kill\n";

    const int before = deliveries.records();
    publisher = std::make_unique<PeerProcess>(peerCommand);
    ASSERT_TRUE(publisher->started());
    took = deliveries.waitForMore(before, 45s);
    EXPECT_GE(took.count(), 0) << "cycle " << cycle << ": nothing came from the new publisher";
    std::cout << "cycle " << cycle << ": records again " << took.count() << " ms after the new publisher started\n";
  }
  publisher->signal(SIGKILL);
  publisher->wait(10s);
  subscription->close();
  subscriber->close();
  std::remove(profile.c_str());
}

}  // namespace ddsps
