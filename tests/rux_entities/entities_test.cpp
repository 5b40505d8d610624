// What a rux entity does beyond carrying values: presence, live child views and their lifetime,
// copies of structure arrays, refusals that change nothing, views of a caller's message.
#include <climits>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "Kupolix.pb.h"
#include "kupolix/rux/KupolixRuxEntities.hpp"
#include "other_binding.hpp"
#include "vectors.hpp"

namespace {

using namespace kupolix;
using vantor::corla::types::rux::TimestampImpl;

// A value copy never shares the message: only copy(), clone() or the structure's assignment copy.
static_assert(!std::is_copy_constructible_v<rux::AzrotSvImpl> && !std::is_copy_assignable_v<rux::AzrotSvImpl>);

using ruxentities::doubles;
using ruxentities::elements;

// Turns an entity into its serialised bytes, which the tests compare to tell whether content
// changed. A failed serialisation is recorded as a test failure but does not stop the caller,
// which goes on with whatever the string then holds.
template <class Entity>
std::string wire(const Entity& entity) {
  std::string out;
  EXPECT_TRUE(entity.toByteArray(out));
  return out;
}

// Written against the interface, so it fills this binding's stars and those of the testing binding
// alike. The caller picks `ra` to tell stars apart; 8.5f is exact in binary, so magnitudes can be
// compared with EXPECT_EQ.
void fill(GuideStarStruct& star, double ra) {
  star.setRa(ra);
  star.setDec(2);
  star.setSystem("ICRS");
  star.setProper_motion_ra(3);
  star.setProper_motion_dec(4);
  star.setEpoch("J2000");
  star.setParallax(5);
  star.setRadvel(6);
  star.setRshift(7);
  star.setMagnitude(8.5f);
  star.setBand("V");
}

// Only the members whose absence stops a parse.
void fillScalars(TrajPointsParam& p) {
  // Goes through the child view, so the value lands in the message of `p` itself and no setter
  // call is needed afterwards.
  p.getTstamp()->setTimestamp(1.0);
  p.setMax_rel_pos(0.5);
  p.setMax_ref_time(30);
}

TEST(RuxEntity, NewEntityHasOnlyItsNestedMembersAndParsesOnceEverythingIsSet) {
  const rux::TrajPointsParamImpl trajectory;
  const auto& message = *trajectory.message();
  EXPECT_TRUE(message.has_tstamp());
  EXPECT_TRUE(message.has_positions());
  EXPECT_FALSE(message.has_max_rel_pos());
  EXPECT_FALSE(message.has_max_ref_time());

  const rux::GuideStarStructImpl star;
  // Serialising does not demand completeness: with no member present the result is zero bytes and
  // still a success. Parsing is the strict side and refuses those same bytes.
  EXPECT_EQ(wire(star), "");
  EXPECT_FALSE(rux::GuideStarStructImpl().fromByteArray(wire(star)));
  // The clone of an empty star does parse, because cloning reads each member and sets it in the
  // new entity, defaults included. A clone can therefore have more members present than its
  // source.
  const auto clone = star.clone();
  EXPECT_TRUE(rux::GuideStarStructImpl().fromByteArray(wire(dynamic_cast<const rux::GuideStarStructImpl&>(*clone))));

  rux::GuideStarStructImpl copied;
  testing_binding::GuideStar other;
  fill(other, 1.0);
  copied.copy(other);
  rux::GuideStarStructImpl parsed;
  ASSERT_TRUE(parsed.fromByteArray(wire(copied)));
  EXPECT_EQ(parsed.getMagnitude(), 8.5f);
  EXPECT_EQ(parsed.getBand(), "V");
}

TEST(RuxEntity, KeyOperationsAndCloneShareNothing) {
  rux::TrajPointsParamImpl original;
  fillScalars(original);
  original.getPositions()->setPoints(doubles({1, 2}));
  EXPECT_FALSE(original.hasKey());
  // False even when compared with itself: a structure without a key never counts as having an
  // equal one.
  EXPECT_FALSE(original.keyEquals(original));

  // With no key members to carry over, the key clone has the same bytes as a new entity, and none
  // of the values set above.
  const auto keyOnly = original.cloneKey();
  EXPECT_EQ(wire(dynamic_cast<const rux::TrajPointsParamImpl&>(*keyOnly)), wire(rux::TrajPointsParamImpl()));

  const auto clone = original.clone();
  clone->getPositions()->setPoints(doubles({9}));
  clone->setMax_ref_time(-5);
  EXPECT_EQ(elements(original.getPositions()->getPoints()), (std::vector<double>{1, 2}));
  EXPECT_EQ(original.getMax_ref_time(), 30);
}

TEST(RuxEntity, ChildIsOneLiveViewOfTheParentsMessage) {
  rux::TrajPointsParamImpl parent;
  fillScalars(parent);
  // This pointer is held to the end of the test: it has to stay the parent's child, and show its
  // current content, across the setter call below.
  const auto positions = parent.getPositions();
  EXPECT_EQ(positions, parent.getPositions());
  positions->setPoints(doubles({4, 5, 6}));

  rux::TrajPointsParamImpl received;
  ASSERT_TRUE(received.fromByteArray(wire(parent)));
  EXPECT_EQ(elements(received.getPositions()->getPoints()), (std::vector<double>{4, 5, 6}));

  // The setter copies the value in and keeps nothing of its argument.
  auto replacement = std::make_shared<rux::TrajectoryPointsImpl>();
  replacement->setPoints(doubles({7}));
  parent.setPositions(replacement);
  replacement->setPoints(doubles({8}));
  // Reads 7 through the child fetched before the setter ran, so setPositions writes into the
  // existing child's message instead of putting another child in its place. The later 8 stays in
  // `replacement`.
  EXPECT_EQ(elements(positions->getPoints()), (std::vector<double>{7}));
  EXPECT_EQ(parent.getPositions(), positions);
}

TEST(RuxEntity, ParsingReplacesTheContentThatChildrenKeepViewing) {
  rux::AzrotSvImpl entity;
  const auto common = entity.getCommon();
  common->setDisplay_value("before");
  const auto filled = entity.clone();  // every member present
  filled->getCommon()->setDisplay_value("from the wire");
  const std::string bytes = wire(dynamic_cast<const rux::AzrotSvImpl&>(*filled));

  ASSERT_TRUE(entity.fromByteArray(bytes.data(), bytes.size()));
  // Parsing must not replace the child object: a caller holding `common` from before the parse
  // sees the new content through it.
  EXPECT_EQ(entity.getCommon(), common);
  EXPECT_EQ(common->getDisplay_value(), "from the wire");
  EXPECT_FALSE(entity.fromByteArray(bytes.substr(0, bytes.size() / 2)));
}

TEST(RuxEntity, ByteCountsBeyondWhatProtobufTakesAreRefusedUntouched) {
  rux::TorquesStructImpl entity;
  entity.setTorque(doubles({1, 2, 3}));
  const std::string before = wire(entity);
  const char byte = 0;
  // The count is 2147483648, one more than an int can hold; the cast comes first so that the
  // addition is done in std::size_t and does not overflow. Only one byte stands behind the
  // pointer, so the refusal has to come before the data is read.
  EXPECT_FALSE(entity.fromByteArray(&byte, static_cast<std::size_t>(INT_MAX) + 1));
  EXPECT_EQ(wire(entity), before);
}

TEST(RuxEntity, StructureArraysAreCopiedInAndOut) {
  rux::PresetDataStructImpl preset;
  auto own = std::make_shared<rux::GuideStarStructImpl>();
  fill(*own, 1.0);
  // An element from another implementation of the interface, so its values can only be taken over
  // member by member, not as a protobuf message.
  auto foreign = std::make_shared<testing_binding::GuideStar>();
  fill(*foreign, 2.0);
  preset.setGuide_stars({own, foreign});

  // Changing both sources after the call shows that the array holds copies: 1.0 and 2.0 are read
  // back, not -1 and -2.
  own->setRa(-1);
  foreign->setRa(-2);
  auto stars = preset.getGuide_stars();
  ASSERT_EQ(stars.size(), 2u);
  EXPECT_EQ(stars[0]->getRa(), 1.0);
  EXPECT_EQ(stars[1]->getRa(), 2.0);
  EXPECT_EQ(stars[1]->getMagnitude(), 8.5f);
  EXPECT_EQ(stars[1]->getEpoch(), "J2000");

  // The elements handed out are copies as well, unlike a nested structure such as getPositions():
  // 99 stays in the local star. To change an element, the whole array has to be set again.
  stars[0]->setRa(99);
  EXPECT_EQ(preset.getGuide_stars()[0]->getRa(), 1.0);
  preset.setGuide_stars({});
  EXPECT_TRUE(preset.getGuide_stars().empty());
}

TEST(RuxEntity, DoubleArraysViewTheFieldAndSetByCopy) {
  rux::TrajectoryPointsImpl points;
  EXPECT_EQ(points.getPoints().size(), 0u);

  auto values = doubles({1.5, 2.5});
  // Despite its name the call leaves the argument as it was: `values` still holds 1.5 and 2.5
  // afterwards, and the entity has its own copy.
  points.swapPoints(values);
  EXPECT_EQ(elements(values), (std::vector<double>{1.5, 2.5}));
  const auto view = points.getPoints();
  EXPECT_EQ(elements(view), elements(values));
  EXPECT_EQ(view.data(), points.message()->points().data());

  // Set from its own view, and assigned to itself: the values stay.
  points.setPoints(points.getPoints());
  // The argument points into the very field being overwritten, so the setter must not clear the
  // field before it has read the values. From {1.5, 2.5}, one element starting at index 1 leaves
  // {2.5}.
  points.setPoints(points.getPoints().slice(1, 1));
  EXPECT_EQ(elements(points.getPoints()), (std::vector<double>{2.5}));
  // The reference selects the structure's own assignment, which copies member by member; here
  // source and target are the same object.
  TrajectoryPoints& asInterface = points;
  asInterface = points;
  EXPECT_EQ(elements(points.getPoints()), (std::vector<double>{2.5}));
}

TEST(RuxEntity, Uint16ReadsTheLowSixteenBitsOfItsField) {
  rux::AzrotForwardMaskParamImpl param;
  param.setMask(65535);
  EXPECT_EQ(param.getMask(), 65535);
  // Written straight to the message, whose field is wider than the 16 bits of the setter. 65536 is
  // 0x10000, its low sixteen bits are zero, and the getter returns 0 instead of refusing.
  param.message()->set_mask(65536);
  EXPECT_EQ(param.getMask(), 0);
}

TEST(RuxEntity, TimestampCloneSharesItsValue) {
  rux::TrajPointsParamImpl parent;
  // Unlike the clone of a structure, this one still refers to the parent's value: the 5.0 set
  // through it shows up in the parent's message.
  const auto clone = parent.getTstamp()->clone();
  clone->setTimestamp(5.0);
  EXPECT_EQ(parent.getTstamp()->getTimestamp(), 5.0);
  EXPECT_EQ(parent.message()->tstamp().timestamp(), 5.0);

  // cloneKey() is the way to a separate time stamp: the 7.0 set on it does not reach the parent.
  const auto fresh = clone->cloneKey();
  fresh->setTimestamp(7.0);
  EXPECT_EQ(parent.getTstamp()->getTimestamp(), 5.0);
}

TEST(RuxEntity, ViewsStayReadableAfterTheirEntityIsGone) {
  auto entity = std::make_unique<rux::TrajPointsParamImpl>();
  entity->getTstamp()->setTimestamp(42.0);
  entity->getPositions()->setPoints(doubles({1, 2, 3}));
  const auto stamp = entity->getTstamp();
  const auto stampClone = stamp->clone();
  const auto positions = entity->getPositions();
  const auto points = positions->getPoints();

  auto sv = std::make_unique<rux::AzrotSvImpl>();
  sv->getCommon()->setDisplay_value("kept");
  const auto common = sv->getCommon();

  // From here on nothing but the views can keep the messages alive, including the storage behind
  // the array view `points`, so each view has to hold on to what it reads.
  entity.reset();
  sv.reset();
  EXPECT_EQ(stamp->getTimestamp(), 42.0);
  EXPECT_EQ(stampClone->getTimestamp(), 42.0);
  EXPECT_EQ(elements(points), (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(elements(positions->getPoints()), (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(common->getDisplay_value(), "kept");
}

TEST(RuxEntity, RefusedInputLeavesTheEntityUnchanged) {
  rux::AzrotForwardMaskParamImpl mask;
  mask.setTag(ARM_LG_WC_DRV_SEL_MASK_25_36);
  mask.setMask(7);
  rux::TrajPointsParamImpl trajectory;
  fillScalars(trajectory);
  rux::PresetDataStructImpl preset;
  auto star = std::make_shared<rux::GuideStarStructImpl>();
  fill(*star, 3.0);
  preset.setGuide_stars({star});
  rux::AzrotSvImpl sv;
  sv.getCommon()->setQuality(true);

  testing_binding::MaskParam invalid;
  invalid.tag = static_cast<AzrotForwardMaskParamId>(7);
  // Differs from the 7 already in `mask`, so a copy that wrote this member before refusing the tag
  // would show in the snapshot.
  invalid.mask = 1;

  // One refused call: `snapshot` gives the entity's bytes before and after, `refused` must throw
  // std::invalid_argument, and `member` is the text its message has to contain.
  struct Case {
    const char* what;
    std::function<std::string()> snapshot;
    std::function<void()> refused;
    const char* member;
  };
  // The lambdas capture by reference and several cases share an entity. That works because each
  // refusal has to leave the entity as the next case expects it.
  const std::vector<Case> cases = {
      {"enumerator past the last", [&] { return wire(mask); },
       [&] { mask.setTag(static_cast<AzrotForwardMaskParamId>(5)); }, "kupolix::AzrotForwardMaskParam::tag"},
      {"copy of an entity with an invalid enumerator", [&] { return wire(mask); }, [&] { mask.copy(invalid); },
       "kupolix::AzrotForwardMaskParam::tag"},
      {"copy that fails after its first member", [&] { return wire(trajectory); },
       [&] { trajectory.copy(testing_binding::TrajectoryWithoutPositions()); }, "kupolix::TrajPointsParam::positions"},
      {"null timestamp", [&] { return wire(trajectory); }, [&] { trajectory.setTstamp(nullptr); },
       "kupolix::TrajPointsParam::tstamp"},
      {"null nested structure", [&] { return wire(trajectory); }, [&] { trajectory.setPositions(nullptr); },
       "kupolix::TrajPointsParam::positions"},
      {"null common block", [&] { return wire(sv); }, [&] { sv.setCommon(nullptr); }, "kupolix::AzrotSv::common"},
      {"null element after a valid one", [&] { return wire(preset); },
       [&] {
         // The valid element comes first so that a setter which stores while it checks would be
         // caught: the star set above must still be the only one. Elements are counted from zero
         // in the message.
         preset.setGuide_stars({std::make_shared<rux::GuideStarStructImpl>(), nullptr});
       },
       "kupolix::PresetDataStruct::guide_stars: element 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string before = c.snapshot();
    try {
      c.refused();
      // Reached only when the call returned normally. The failure is recorded and the remaining
      // cases still run.
      ADD_FAILURE() << "not refused";
    } catch (const std::invalid_argument& error) {
      EXPECT_NE(std::string(error.what()).find(c.member), std::string::npos) << error.what();
    }
    EXPECT_EQ(c.snapshot(), before);
  }
  EXPECT_EQ(mask.getTag(), ARM_LG_WC_DRV_SEL_MASK_25_36);
  EXPECT_EQ(preset.getGuide_stars().size(), 1u);
  // The cast gives the null pointer the message's type, which selects the constructor that views a
  // caller's message.
  EXPECT_THROW(rux::AzrotSvImpl(static_cast<generated::rux::kupolix::AzrotSv*>(nullptr)), std::invalid_argument);
}

TEST(RuxEntity, ViewConstructorWritesIntoTheCallersMessage) {
  // Declared outside the block because the view does not own it: the message has to outlive the
  // view, and its content is checked once the view is gone.
  generated::rux::kupolix::TrajPointsParam request;
  {
    rux::TrajPointsParamImpl view(&request);
    // Constructing the view already changes the caller's message: the nested members are added so
    // that child views have something to refer to.
    EXPECT_TRUE(request.has_tstamp());
    EXPECT_TRUE(request.has_positions());
    view.setMax_rel_pos(1.5);
    view.getTstamp()->setTimestamp(3.0);
    view.getPositions()->setPoints(doubles({1}));
    EXPECT_EQ(view.message().get(), &request);
  }
  EXPECT_EQ(request.max_rel_pos(), 1.5);
  EXPECT_EQ(request.tstamp().timestamp(), 3.0);
  ASSERT_EQ(request.positions().points_size(), 1);
}

TEST(RuxEntity, FactoriesMakeDefaultEntitiesOfTheirStructure) {
  // The factory returns a raw pointer that the caller owns, so it goes into a unique_ptr at once.
  std::unique_ptr<TrajPointsParam> trajectory(generated_rux_DataEntity_kupolix_TrajPointsParam());
  auto* impl = dynamic_cast<rux::TrajPointsParamImpl*>(trajectory.get());
  ASSERT_NE(impl, nullptr);
  EXPECT_TRUE(impl->message()->has_positions());
  EXPECT_FALSE(impl->message()->has_max_rel_pos());
  std::unique_ptr<WsSv> sv(generated_rux_DataEntity_kupolix_WsSv());
  EXPECT_NE(dynamic_cast<rux::WsSvImpl*>(sv.get()), nullptr);
}

}  // namespace
