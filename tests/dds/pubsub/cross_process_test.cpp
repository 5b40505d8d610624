// A publisher process and subscribers in this one, both made through the corla layer: every
// kupolix structure arrives equal, through reads and through a most-recent-value subscriber.

#include <gtest/gtest.h>

#include "Fixture.hpp"
#include "KupolixEntityTypes.hpp"
#include "KupolixSamples.hpp"
#include "PeerProcess.hpp"
#include "vantor/corla/CorlaTypeTraits.hpp"

namespace ddsps {
namespace {

// Lets one vector hold the checks of differently typed structures, so the test can poll and report
// them without knowing their types.
struct Check {
  virtual ~Check() = default;
  // Reads what came; whether every test sample has come, each equal to one sent.
  virtual bool collect() = 0;
  virtual std::string report() = 0;
};

template <class ST>
struct TypedCheck : Check {
  using T = typename ST::Interface;
  using Sample = typename ST::DdsType;

  TypedCheck(const std::string& prefix, const std::string& name)
      : name(name),
        subscriber(factory().getSubscriber<T>("dds.ps://" DDS_PS_DOMAIN "/" + prefix + "_" + name)),
        sent{Sample(), kupolix_samples::filled<Sample>(2, 3), kupolix_samples::filled<Sample>(7, 20)},
        seen(sent.size(), false) {}

  bool collect() override {
    for (const auto& entity : subscriber->read(0)) {
      const Sample& sample = sampleOf<ST>(*entity);
      bool known = false;
      // There is no break, so a sample equal to several entries of `sent` marks them all. A
      // repeated sample only sets a flag that is already set.
      for (std::size_t i = 0; i < sent.size(); ++i) {
        if (sample == sent[i]) seen[i] = known = true;
      }
      if (!known) ++unknown;
    }
    // Both members last across calls, so the samples may come spread over many polls. `unknown`
    // never goes back to 0: one unlike sample keeps this false for good.
    return unknown == 0 && std::all_of(seen.begin(), seen.end(), [](bool s) { return s; });
  }
  // With `seen` {true, false, true} and `unknown` 1 the text ends in "2 of 3 samples, 1 unlike any
  // sent".
  std::string report() override {
    return name + ": " + std::to_string(std::count(seen.begin(), seen.end(), true)) + " of " +
           std::to_string(sent.size()) + " samples, " + std::to_string(unknown) + " unlike any sent";
  }

  std::string name;
  std::unique_ptr<ps::Subscriber<T>> subscriber;
  std::vector<Sample> sent;
  // Flag i belongs to `sent[i]`. Must stay declared after `sent`, whose size its initializer
  // reads.
  std::vector<bool> seen;
  int unknown = 0;
};

TEST(DdsCrossProcess, EveryStructureFromAPublisherProcessArrivesEqual) {
  const std::string prefix = "cross_" + std::to_string(getpid());
  std::vector<std::unique_ptr<Check>> checks;
  // The tag's value is unused; only its type picks the check to make.
  kupolix_entities::forEach([&](auto tag) {
    using ST = typename decltype(tag)::type;
    checks.push_back(
        std::make_unique<TypedCheck<ST>>(prefix, vantor::corla::CorlaTypeTraits<typename ST::Interface, true>::name));
  });
  auto mrv = factory().getMrvSubscriber<kupolix::AzrotSv>("dds.ps://" DDS_PS_DOMAIN "/" + prefix + "_kupolix_AzrotSv");

  PeerProcess peer({DDS_PUBSUB_PEER, DDS_PS_DOMAIN, prefix, "60"});
  ASSERT_TRUE(peer.started());
  std::vector<bool> done(checks.size(), false);
  // The result is dropped because the loop below names each check that is not done.
  waitUntil(
      [&] {
        // The `||` skips `collect()` once a check is done, while the others are still read in
        // every round.
        for (std::size_t i = 0; i < checks.size(); ++i) done[i] = done[i] || checks[i]->collect();
        return std::all_of(done.begin(), done.end(), [](bool d) { return d; });
      },
      45s);
  for (std::size_t i = 0; i < checks.size(); ++i) EXPECT_TRUE(done[i]) << checks[i]->report();

  // The publisher writes its three samples round after round: the value is one of them.
  std::vector<std::shared_ptr<kupolix::AzrotSv>> latest;
  ASSERT_TRUE(waitUntil([&] { return !(latest = mrv->readMostRecent(0ms)).empty(); }, 20s));
  // Guards the access to `latest[0]` below.
  ASSERT_EQ(latest.size(), 1u);
  const auto& value = sampleOf<ddsimpl::AzrotSv>(*latest[0]);
  EXPECT_TRUE(value == dds_::AzrotSv() || value == kupolix_samples::filled<dds_::AzrotSv>(2, 3) ||
              value == kupolix_samples::filled<dds_::AzrotSv>(7, 20));
}

}  // namespace
}  // namespace ddsps
