// Samples of every kupolix structure written by a real Fast DDS writer, echoed by a peer process
// through its own participant over loopback, and read back equal, in both XCDR versions.

#include <gtest/gtest.h>

#include <unistd.h>

#include <vector>

#include "KupolixEcho.hpp"
#include "KupolixSamples.hpp"
#include "PeerProcess.hpp"
#include "corla/dds/compat/TypeObjectRegistry.hpp"
#include "vantor/corla/dds/DdsCorla.hpp"

namespace {

using namespace std::chrono_literals;
namespace compat = kupolix_echo::compat;

template <class Sample>
std::vector<Sample> samplesOf() {
  return {Sample(), kupolix_samples::filled<Sample>(2, 3), kupolix_samples::filled<Sample>(7, 20)};
}

class KupolixRoundTrip : public ::testing::TestWithParam<compat::dds::DataRepresentationId_t> {};

TEST_P(KupolixRoundTrip, EveryStructureComesBackFromAPeerProcess) {
  const auto representation = GetParam();
  const std::string name = representation == compat::dds::XCDR2_DATA_REPRESENTATION ? "xcdr2" : "xcdr1";
  const std::string prefix = "kupolix_" + name + "_" + std::to_string(getpid());
  const std::string domain = "33";
  constexpr int kSamplesPerType = 3;

  auto corla = std::make_shared<vantor::corla::dds::detail::DdsCorla>();
  auto participant = corla->getDomainParticipant("dds.ps://" + domain + "/" + prefix, {});
  kupolix_echo::Channels channels(*participant, prefix, "to", "from");

  // Registering a type with the participant registered its type object; every entity brings a
  // topic data type of its own, and registering another one of the same type is no conflict.
  compat::xtypes::TypeIdentifierPair ids;
  EXPECT_EQ(compat::xtypes::type_object_registry().get_type_identifiers("generated::dds_::kupolix::AzrotSv", ids),
            compat::dds::RETCODE_OK);
  kupolix_echo::fdds::TypeSupport another(new generated::dds_::kupolix::AzrotSvPubSubType());
  EXPECT_EQ(compat::dds::register_type(another, participant.get()), compat::dds::RETCODE_OK);

  PeerProcess peer({DDS_KUPOLIX_ECHO_PEER, domain, prefix, name, std::to_string(kSamplesPerType)});
  ASSERT_TRUE(peer.started());
  const auto discovery = std::chrono::steady_clock::now() + 30s;
  channels.forEach([&](auto& channel) {
    while (!channel->matched() && std::chrono::steady_clock::now() < discovery) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(channel->matched()) << "the peer's readers were not discovered";
  });

  channels.forEach([&](auto& channel) {
    using Sample = typename std::decay_t<decltype(*channel)>::Sample;
    compat::dds::DataRepresentationScope scope(representation);
    if constexpr (std::is_same_v<Sample, generated::dds_::kupolix::TorquesStruct>) {
      // A bounded type's sample beyond its largest size is refused, not sent cut short.
      Sample tooLong;
      tooLong.torque.resize(31);
      EXPECT_EQ(channel->write(tooLong), compat::dds::RETCODE_ERROR);
    }
    for (const Sample& sample : samplesOf<Sample>()) ASSERT_EQ(channel->write(sample), compat::dds::RETCODE_OK);
  });
  channels.forEach([&](auto& channel) {
    using Channel = std::decay_t<decltype(*channel)>;
    using Sample = typename Channel::Sample;
    const std::string type = kupolix_echo::nameOf<typename Channel::Entity>();
    const auto expected = samplesOf<Sample>();
    for (std::size_t i = 0; i < expected.size(); ++i) {
      Sample received;
      const auto end = std::chrono::steady_clock::now() + 20s;
      bool taken = false;
      while (!(taken = channel->take(received)) && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(5ms);
      }
      ASSERT_TRUE(taken) << "no echo of sample " << i << " of " << type;
      EXPECT_TRUE(received == expected[i]) << "sample " << i << " of " << type;
      EXPECT_EQ(kupolix_echo::lastEncapsulation, kupolix_echo::encapsulationOf(representation));
    }
  });
  EXPECT_EQ(peer.wait(20s), 0);
}

INSTANTIATE_TEST_SUITE_P(Representations, KupolixRoundTrip,
                         ::testing::Values(compat::dds::XCDR_DATA_REPRESENTATION, compat::dds::XCDR2_DATA_REPRESENTATION),
                         [](const auto& info) {
                           return std::string(info.param == compat::dds::XCDR_DATA_REPRESENTATION ? "Xcdr1" : "Xcdr2");
                         });

}  // namespace
