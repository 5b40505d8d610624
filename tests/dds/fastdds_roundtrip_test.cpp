// Samples of a type encoded by the codec, written by a real Fast DDS writer, echoed by a peer
// process through its own participant, and read back, in both XCDR versions.

#include <gtest/gtest.h>

#include "EchoTopic.hpp"
#include "PeerProcess.hpp"
#include "vantor/corla/dds/DdsCorla.hpp"

namespace {

using namespace std::chrono_literals;

class FastDdsRoundTrip : public ::testing::TestWithParam<vantor::corla::dds::compat::dds::DataRepresentationId_t> {};

TEST_P(FastDdsRoundTrip, RecordsComeBackFromAPeerProcess) {
  const auto representation = GetParam();
  const std::string name = representation == echo::compat::dds::XCDR2_DATA_REPRESENTATION ? "xcdr2" : "xcdr1";
  const std::string suffix = name + "_" + std::to_string(getpid());
  const std::string toPeer = "roundtrip_to_" + suffix;
  const std::string fromPeer = "roundtrip_from_" + suffix;
  const std::string domain = "31";

  auto corla = std::make_shared<vantor::corla::dds::detail::DdsCorla>();
  auto participant = corla->getDomainParticipant("dds.ps://" + domain + "/" + toPeer, {});
  echo::Endpoints endpoints(*participant, toPeer, fromPeer);

  const auto samples = conformance::sampleRecords<conformance::Extensibility::Appendable>();
  PeerProcess peer({DDS_ECHO_PEER, domain, toPeer, fromPeer, name, std::to_string(samples.size())});
  ASSERT_TRUE(peer.started());
  ASSERT_TRUE(endpoints.waitForReader(20s)) << "the peer's reader was not discovered";
  {
    echo::compat::dds::DataRepresentationScope scope(representation);
    for (const auto& sample : samples) {
      ASSERT_EQ(echo::compat::dds::code(endpoints.writer->write(const_cast<echo::Sample*>(&sample), echo::fdds::HANDLE_NIL)),
                echo::compat::dds::RETCODE_OK);
    }
  }
  for (std::size_t i = 0; i < samples.size(); ++i) {
    echo::Sample received;
    ASSERT_TRUE(endpoints.take(received, 20s)) << "no echo of record " << i;
    EXPECT_EQ(received, samples[i]) << "record " << i;
    EXPECT_EQ(echo::lastEncapsulation, echo::encapsulationOf(representation));
  }
  EXPECT_EQ(peer.wait(20s), 0);
}

INSTANTIATE_TEST_SUITE_P(Representations, FastDdsRoundTrip,
                         ::testing::Values(echo::compat::dds::XCDR_DATA_REPRESENTATION,
                                           echo::compat::dds::XCDR2_DATA_REPRESENTATION),
                         [](const auto& info) {
                           return std::string(info.param == echo::compat::dds::XCDR_DATA_REPRESENTATION ? "Xcdr1" : "Xcdr2");
                         });

}  // namespace
