// Samples of a type encoded by the codec, written by a real Fast DDS writer, echoed by a peer
// process through its own participant, and read back, in both XCDR versions.

#include <gtest/gtest.h>

#include <algorithm>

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
  // One budget for the whole exchange, longer than the peer's own limit and well inside the
  // test's: a slow run ends with the peer's exit code read, never killed from outside.
  const auto deadline = std::chrono::steady_clock::now() + 100s;
  auto left = [&] {
    return std::max(0ms,
                    std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()));
  };
  PeerProcess peer({DDS_ECHO_PEER, domain, toPeer, fromPeer, name, std::to_string(samples.size())});
  ASSERT_TRUE(peer.started());
  std::string failure;
  if (!endpoints.waitForReader(left())) failure = "the peer's reader was not discovered";
  {
    echo::compat::dds::DataRepresentationScope scope(representation);
    for (std::size_t i = 0; failure.empty() && i < samples.size(); ++i) {
      if (echo::compat::dds::code(endpoints.writer->write(const_cast<echo::Sample*>(&samples[i]),
                                                          echo::fdds::HANDLE_NIL)) != echo::compat::dds::RETCODE_OK) {
        failure = "record " + std::to_string(i) + " was not written";
      }
    }
  }
  for (std::size_t i = 0; failure.empty() && i < samples.size(); ++i) {
    echo::Sample received;
    if (!endpoints.take(received, left())) {
      failure = "no echo of record " + std::to_string(i);
    } else {
      EXPECT_EQ(received, samples[i]) << "record " << i;
      EXPECT_EQ(echo::lastEncapsulation, echo::encapsulationOf(representation));
    }
  }
  EXPECT_EQ(failure, "");
  // 0: echoed every record; 1: out of time; 2: a record in another representation; 3: DDS failure.
  EXPECT_EQ(peer.wait(left()), 0) << "exit code of the peer (-1: still running)";
}

INSTANTIATE_TEST_SUITE_P(Representations, FastDdsRoundTrip,
                         ::testing::Values(echo::compat::dds::XCDR_DATA_REPRESENTATION,
                                           echo::compat::dds::XCDR2_DATA_REPRESENTATION),
                         [](const auto& info) {
                           return std::string(info.param == echo::compat::dds::XCDR_DATA_REPRESENTATION ? "Xcdr1"
                                                                                                        : "Xcdr2");
                         });

}  // namespace
