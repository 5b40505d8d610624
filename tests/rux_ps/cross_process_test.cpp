// A publisher in another process, subscribers here, both made through the corla layer's creation
// by URI and type as applications make them: every sample arrives with every member equal, and the
// topics that share the publisher's endpoint stay apart.
#include <gtest/gtest.h>

#include "../rux_transport/peer_process.hpp"
#include "Fixture.hpp"
#include "Samples.hpp"
#include "vantor/corla/TevraFactory.hpp"

namespace ruxps {
namespace {

using namespace kupolix;

class CrossProcess : public testing::Test {
 protected:
  void SetUp() override { port_ = peer_.waitReady(); }

  std::string uri(const std::string& topic) const { return "rux.ps://127.0.0.1:" + port_ + topic; }

  // Three samples of `topic`, each equal to `fill`'s.
  template <class T, class Fill>
  void expectSamples(const std::string& topic, Fill fill) {
    SCOPED_TRACE(topic);
    auto sub = factory_.getSubscriber<T>(uri(topic));
    auto expected = sub->createDataEntity();
    fill(*expected);
    Events<T> events;
    ASSERT_EQ(sub->readDataEvents({}, events, 3, 10s), 3u);
    for (const auto& event : events) EXPECT_EQ(wire(event->getData()), wire(*expected));
  }

  ruxtest::PeerProcess peer_{{}};
  std::string port_;
  vantor::corla::TevraFactory factory_;
};

TEST_F(CrossProcess, EverySampleArrivesWithEveryMemberEqual) {
  expectSamples<AzrotSv>(samples::kAzrotTopic, [](AzrotSv& s) { samples::fill(s); });
  expectSamples<AzrotForwardMaskParam>(samples::kMaskTopic, [](AzrotForwardMaskParam& s) { samples::fill(s); });
  expectSamples<TrajPointsParam>(samples::kTrajectoryTopic, [](TrajPointsParam& s) { samples::fill(s); });
  expectSamples<TorquesStruct>(samples::kTorquesTopic, [](TorquesStruct& s) { samples::fill(s); });
  expectSamples<PresetDataStruct>(samples::kPresetTopic, [](PresetDataStruct& s) { samples::fill(s); });
  expectSamples<DsdSv>(samples::kDoorsTopic, [](DsdSv& s) { samples::fill(s); });
}

TEST_F(CrossProcess, TopicsOfOneEndpointAndOneStructureStayApart) {
  expectSamples<AzrotSv>(samples::kOtherAzrotTopic, [](AzrotSv& s) { samples::fill(s, samples::kOtherAzrotState); });
  expectSamples<AzrotSv>(samples::kAzrotTopic, [](AzrotSv& s) { samples::fill(s); });
}

TEST_F(CrossProcess, MostRecentValueSubscriberHoldsTheLatestSample) {
  auto mrv = factory_.getMrvSubscriber<PresetDataStruct>(uri(samples::kPresetTopic));
  std::vector<std::shared_ptr<PresetDataStruct>> latest;
  for (auto until = std::chrono::steady_clock::now() + 10s;
       latest.empty() && std::chrono::steady_clock::now() < until;) {
    latest = mrv->readMostRecent(20ms);
  }
  ASSERT_EQ(latest.size(), 1u);
  auto expected = factory_.getSubscriber<PresetDataStruct>(uri(samples::kPresetTopic))->createDataEntity();
  samples::fill(*expected);
  EXPECT_EQ(wire(latest[0]), wire(*expected));
}

}  // namespace
}  // namespace ruxps
