// Samples of every kupolix structure written by a real Fast DDS writer, echoed by a peer process
// through its own participant over loopback, and read back equal, in both XCDR versions.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <thread>

#include <fastdds/dds/publisher/DataWriter.hpp>
#include <fastdds/dds/publisher/Publisher.hpp>
#include <fastdds/dds/topic/Topic.hpp>

#include "KupolixEcho.hpp"
#include "PeerProcess.hpp"
#include "corla/dds/compat/TypeObjectRegistry.hpp"
#include "kupolix/dds/KupolixDdsTopicDataTypes.hpp"
#include "vantor/corla/dds/DdsCorla.hpp"

namespace {

using namespace std::chrono_literals;
namespace compat = kupolix_echo::compat;
namespace fdds = eprosima::fastdds::dds;
namespace dds_ = generated::dds_::kupolix;

class KupolixRoundTrip : public ::testing::TestWithParam<compat::dds::DataRepresentationId_t> {};

TEST_P(KupolixRoundTrip, EveryStructureComesBackFromAPeerProcess) {
  const auto representation = GetParam();
  const std::string name = representation == compat::dds::XCDR2_DATA_REPRESENTATION ? "xcdr2" : "xcdr1";
  const std::string prefix = "kupolix_" + name + "_" + std::to_string(getpid());
  const std::string domain = "33";

  auto corla = std::make_shared<vantor::corla::dds::detail::DdsCorla>();
  auto participant = corla->getDomainParticipant("dds.ps://" + domain + "/" + prefix, {});
  kupolix_echo::Channels channels(*participant, prefix, "to", "from");

  // One budget for the whole exchange, longer than the peer's own limit and well inside the
  // test's: a slow run ends with the peer's exit code read, never killed from outside.
  const auto deadline = std::chrono::steady_clock::now() + 100s;
  auto left = [&] {
    return std::max(0ms,
                    std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()));
  };
  PeerProcess peer({DDS_KUPOLIX_ECHO_PEER, domain, prefix, name});
  ASSERT_TRUE(peer.started());
  std::string failure;
  for (const auto& channel : channels.all()) {
    while (!channel->matched() && left() > 0ms) std::this_thread::sleep_for(10ms);
    if (!channel->matched()) {
      failure = "the peer's reader of " + channel->name() + " was not discovered";
      break;
    }
  }
  {
    compat::dds::DataRepresentationScope scope(representation);
    for (const auto& channel : channels.all()) {
      if (failure.empty() && channel->writeSamples() != 0)
        failure = "the samples of " + channel->name() + " were not written";
    }
  }
  for (const auto& channel : channels.all()) {
    if (failure.empty()) failure = channel->checkEchoes(left(), representation);
  }
  EXPECT_EQ(failure, "");
  // 0: echoed every sample; 1: out of time; 2: a sample in another representation; 3: DDS failure.
  EXPECT_EQ(peer.wait(left()), 0) << "exit code of the peer (-1: still running)";
}

INSTANTIATE_TEST_SUITE_P(Representations, KupolixRoundTrip,
                         ::testing::Values(compat::dds::XCDR_DATA_REPRESENTATION,
                                           compat::dds::XCDR2_DATA_REPRESENTATION),
                         [](const auto& info) {
                           return std::string(info.param == compat::dds::XCDR_DATA_REPRESENTATION ? "Xcdr1" : "Xcdr2");
                         });

// Every entity brings a topic data type of its own: registering it again is no conflict, and the
// registration entered its type object. A bounded type's sample beyond its largest size is refused
// by the writer, not sent cut short.
TEST(KupolixTopicDataTypes, RegisterWithAParticipantAndRefuseSamplesBeyondTheirBound) {
  auto corla = std::make_shared<vantor::corla::dds::detail::DdsCorla>();
  auto participant = corla->getDomainParticipant("dds.ps://34/torques", {});
  for (int i = 0; i < 2; ++i) {
    fdds::TypeSupport type(new dds_::TorquesStructPubSubType());
    ASSERT_EQ(compat::dds::register_type(type, participant.get()), compat::dds::RETCODE_OK);
  }
  compat::xtypes::TypeIdentifierPair ids;
  EXPECT_EQ(compat::xtypes::type_object_registry().get_type_identifiers("generated::dds_::kupolix::TorquesStruct", ids),
            compat::dds::RETCODE_OK);

  fdds::Topic* topic =
      participant->create_topic("torques", "generated::dds_::kupolix::TorquesStruct", fdds::TOPIC_QOS_DEFAULT);
  ASSERT_NE(topic, nullptr);
  fdds::Publisher* publisher = participant->create_publisher(fdds::PUBLISHER_QOS_DEFAULT);
  fdds::DataWriter* writer = publisher->create_datawriter(topic, fdds::DATAWRITER_QOS_DEFAULT);
  ASSERT_NE(writer, nullptr);
  dds_::TorquesStruct torques;
  torques.torque.resize(30);
  EXPECT_EQ(compat::dds::code(writer->write(&torques, fdds::HANDLE_NIL)), compat::dds::RETCODE_OK);
  torques.torque.resize(31);
  EXPECT_EQ(compat::dds::code(writer->write(&torques, fdds::HANDLE_NIL)), compat::dds::RETCODE_ERROR);
  participant->delete_contained_entities();
}

}  // namespace
