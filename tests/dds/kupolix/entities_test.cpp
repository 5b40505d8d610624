// The kupolix DDS data entities: accessors of every member kind on the entity's own sample; views of
// nested members, sequences and double arrays, which share the sample's ownership and never
// dangle; copies, self-assignment and assignment across bindings; and the helpers the publishers
// and subscribers use.

#include <gtest/gtest.h>

#include <log4cplus/appender.h>
#include <log4cplus/logger.h>
#include <log4cplus/spi/loggingevent.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "KupolixEntityTypes.hpp"
#include "KupolixSamples.hpp"
#include "corla/dds/detail/SourceTimestamp.hpp"
#include "corla/dds/detail/binding/DataEntities.hpp"
#include "kupolix/dds/KupolixDdsTopicDataTypes.hpp"
#include "vantor/corla/CorlaTypeTraits.hpp"
#include "vantor/corla/dds/DdsCorla.hpp"

namespace {

namespace ddsimpl = generated::ddsimpl::kupolix;
namespace dds_ = generated::dds_::kupolix;
namespace binding = vantor::corla::dds::detail::binding;
using kupolix_entities::Tag;
using vantor::corla::shared_vector;

// Gives `count` consecutive doubles from `first`, so numbers(3, 1) is 1, 2, 3. Every start used in
// this file is a whole number or a multiple of a quarter, which a double holds exactly, so the
// tests can compare with == and need no tolerance.
shared_vector<const double> numbers(std::size_t count, double first) {
  shared_vector<double> values(count);
  for (std::size_t i = 0; i < count; ++i) values[i] = first + static_cast<double>(i);
  return freeze(std::move(values));
}

// Copies the elements out, so that views compare by content, both with each other and with the
// std::vector inside a sample. The braces pick the iterator-range constructor, since the iterators
// do not convert to double.
std::vector<double> asVector(const shared_vector<const double>& values) { return {values.begin(), values.end()}; }

// --- Every structure ---------------------------------------------------------------------------

TEST(KupolixDdsEntities, EveryStructureCopiesEveryMemberThroughItsAccessors) {
  // The tag carries the entity type, and from it come the interface and the sample type. The
  // lambda is compiled anew for each tag, so a structure added to the list behind forEach is
  // covered without a change here.
  kupolix_entities::forEach([](auto tag) {
    using ST = typename decltype(tag)::type;
    using Interface = typename ST::Interface;
    // The second argument sets the length of the sequences: filled(1, 20) further down yields 20
    // guide stars. The same arguments give the same values again, which later tests rely on to
    // rebuild an expected sample.
    const auto filled = kupolix_samples::filled<typename ST::DdsType>(3, 4);
    SCOPED_TRACE((vantor::corla::CorlaTypeTraits<Interface, true>::name));

    ST source;
    source = filled;
    EXPECT_TRUE(source.sample() == filled);

    // Every getter of the source and every setter of the target, member by member.
    ST target;
    // The cast selects the assignment of the interface, which knows nothing of samples. Without it
    // the overload of ST itself would be chosen, and the accessors might go untested.
    static_cast<Interface&>(target) = source;
    EXPECT_TRUE(target.sample() == filled);

    // The clone is taken first and the source then reset to a default sample. A clone that shared
    // the source's sample would show the defaults and fail the next check.
    std::unique_ptr<Interface> clone = source.clone();
    source = typename ST::DdsType();
    EXPECT_TRUE(dynamic_cast<ST&>(*clone).sample() == filled) << "a clone is independent";

    EXPECT_FALSE(clone->hasKey());
    // Without key members even an entity compared with itself is not key-equal, so a false result
    // here says nothing about whether the values differ.
    EXPECT_FALSE(clone->keyEquals(*clone));
    EXPECT_TRUE(dynamic_cast<ST&>(*clone->cloneKey()).sample() == typename ST::DdsType()) << "no member is a key";

    // dynamic_cast to a reference throws std::bad_cast on a mismatch, so these two lines check the
    // concrete type made by each factory as well as its contents: a copy of the given sample, or a
    // default one.
    EXPECT_TRUE(dynamic_cast<ST&>(*binding::createDataEntityFrom<Interface, ST>(filled)).sample() == filled);
    EXPECT_TRUE(dynamic_cast<ST&>(*binding::createDataEntityInternal<Interface, ST>()).sample() ==
                typename ST::DdsType());
  });
}

TEST(KupolixDdsEntities, FactoriesLoadedByNameMakeDefaultEntities) {
  vantor::corla::dds::detail::DdsCorla corla;
  kupolix_entities::forEach([&](auto tag) {
    using ST = typename decltype(tag)::type;
    using Interface = typename ST::Interface;
    const char* name = vantor::corla::CorlaTypeTraits<Interface, true>::name;
    // The static_cast is unchecked and relies on the name and Interface coming from the same tag.
    // The unique_ptr takes ownership at once, so the early return of the ASSERT below frees the
    // entity.
    std::unique_ptr<Interface> entity(static_cast<Interface*>(corla.createDataEntity("kupolix", name)));
    auto* dds = dynamic_cast<ST*>(entity.get());
    // ASSERT returns from the lambda, not from the test, so one structure with a wrong type does
    // not keep the others from being checked.
    ASSERT_NE(dds, nullptr) << name;
    EXPECT_TRUE(dds->sample() == typename ST::DdsType()) << name;
  });
}

// --- Primitive members -------------------------------------------------------------------------

TEST(KupolixDdsEntities, PrimitiveAndEnumerationMembersAreTheSamplesMembers) {
  ddsimpl::AzrotForwardMaskParam mask;
  EXPECT_EQ(mask.getTag(), kupolix::ARM_LG_WC_DRV_SEL_MASK_1_12) << "the first literal by default";
  mask.setTag(kupolix::ARM_LG_WC_DCLINK_SEL_MASK_10_18);
  // 65535 is the largest value of the 16-bit unsigned member. A detour through a signed 16-bit
  // type would show up as a different number.
  mask.setMask(65535);
  EXPECT_EQ(mask.sample().tag, dds_::AzrotForwardMaskParamId::ARM_LG_WC_DCLINK_SEL_MASK_10_18);
  EXPECT_EQ(mask.sample().mask, 65535);
  // The opposite direction: the literal is set on the DDS type's own enumeration, and the getter
  // has to turn it into the matching literal of the interface's enumeration.
  dds_::AzrotForwardMaskParam written = mask.sample();
  written.tag = dds_::AzrotForwardMaskParamId::ARM_LG_WC_DRV_SEL_MASK_25_36;
  mask = written;
  EXPECT_EQ(mask.getTag(), kupolix::ARM_LG_WC_DRV_SEL_MASK_25_36);
  // A value outside the literals would be refused by every reader: the setter refuses it, naming
  // the member, and the entity stays as it was.
  try {
    // The cast takes 99 past the compiler, so the run-time check in the setter is what has to stop
    // it.
    mask.setTag(static_cast<kupolix::AzrotForwardMaskParamId>(99));
    FAIL() << "accepted 99";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "kupolix::AzrotForwardMaskParam::tag: 99 is not one of its enumerators");
  }
  // Still the literal assigned before the attempt, which means the setter checks the value before
  // it writes to the sample.
  EXPECT_EQ(mask.getTag(), kupolix::ARM_LG_WC_DRV_SEL_MASK_25_36);

  ddsimpl::AzrotSv status;
  status.setState("tracking");
  // -0.125 is a power of two and therefore exact in binary, so the comparison below can ask for
  // equality.
  status.setFollowing_error_rad(-0.125);
  status.setFast_cmd_active(true);
  EXPECT_EQ(status.sample().state, "tracking");
  EXPECT_EQ(status.sample().following_error_rad, -0.125);
  EXPECT_TRUE(status.sample().fast_cmd_active);
  // Nothing set this member, so it also shows that a new entity's sample starts out with its
  // members initialised.
  EXPECT_FALSE(status.getParked());
}

// --- Nested structures and timestamps ----------------------------------------------------------

TEST(KupolixDdsEntities, NestedMembersAreViewsOfTheSample) {
  ddsimpl::AzrotSv status;
  // The view refers to the `common` member inside the status sample. Its setters write there
  // directly, and nothing has to be handed back with setCommon.
  auto common = status.getCommon();
  common->setQuality(true);
  common->setDisplay_value("ok");
  EXPECT_TRUE(status.sample().common.quality);
  // This compares pointers, not values: a second call returns the same view object, so callers may
  // keep one or fetch it again as they like.
  EXPECT_EQ(common, status.getCommon()) << "one view for the entity's life";

  // What a writer sends carries the change.
  dds_::AzrotSvPubSubType type;
  // The buffer has the size the type declares as its largest. AzrotSv holds strings without a
  // bound, for which that size counts 255 characters each, so the short texts used here fit well.
  eprosima::fastrtps::rtps::SerializedPayload_t payload(type.max_serialized_type_size);
  // The type serializes straight from the entity's sample. There is no step that gathers changes
  // from the views first, so a view with storage of its own would lose its changes here.
  ASSERT_TRUE(type.serialize(&status.sample(), payload, vantor::corla::dds::compat::dds::XCDR2_DATA_REPRESENTATION));
  dds_::AzrotSv received;
  ASSERT_TRUE(type.deserialize(payload, &received));
  EXPECT_TRUE(received.common.quality);
  EXPECT_EQ(received.common.display_value, "ok");

  // Later changes of the sample show in the view.
  dds_::AzrotSv replacement;
  replacement.common.display_value = "replaced";
  // Assignment has to write into the existing sample. If it put a new sample in its place, the
  // view fetched earlier would still read "ok" instead of "replaced".
  status = replacement;
  EXPECT_EQ(common->getDisplay_value(), "replaced");

  ddsimpl::TrajPointsParam trajectory;
  auto stamp = std::make_shared<generated::ddsimpl::vantor::corla::types::Timestamp>();
  stamp->setTimestamp(12.5);
  trajectory.setTstamp(stamp);
  // Changed after the setter has run. If the entity had kept the pointer, the getter would now
  // give 99 and not 12.5.
  stamp->setTimestamp(99);
  EXPECT_EQ(trajectory.getTstamp()->getTimestamp(), 12.5) << "the setter copies";
  EXPECT_EQ(trajectory.sample().tstamp.timestamp, 12.5);

  // The view lives for this one statement, yet the points arrive in the sample, because the nested
  // setter writes through to it.
  trajectory.getPositions()->setPoints(numbers(3, 1));
  EXPECT_EQ(trajectory.sample().positions.points, (std::vector<double>{1, 2, 3}));
}

TEST(KupolixDdsEntities, NullStructuresAreRefusedAndChangeNothing) {
  ddsimpl::TrajPointsParam trajectory;
  // A value other than the default, so that the check after both refusals can tell an untouched
  // sample from one that was reset.
  trajectory.getTstamp()->setTimestamp(4);
  EXPECT_THROW(trajectory.setTstamp(nullptr), vantor::corla::DataEntityNullException);
  EXPECT_THROW(trajectory.setPositions(nullptr), vantor::corla::DataEntityNullException);
  EXPECT_EQ(trajectory.sample().tstamp.timestamp, 4);

  ddsimpl::PresetDataStruct preset;
  preset = kupolix_samples::filled<dds_::PresetDataStruct>(1, 3);
  // A copy by value, since a reference to the sample would change along with it and the last
  // comparison would prove nothing.
  const auto before = preset.sample();
  auto stars = preset.getGuide_stars();
  // The null becomes the second of four entries, after a valid one. A setter that resized the
  // sequence before checking every entry would throw too late and leave four stars instead of
  // three.
  stars.insert(stars.begin() + 1, nullptr);
  EXPECT_THROW(preset.setGuide_stars(stars), vantor::corla::DataEntityNullException);
  EXPECT_TRUE(preset.sample() == before);
}

// --- Views outlive their entity ----------------------------------------------------------------

TEST(KupolixDdsEntities, ViewsKeepTheSampleAlive) {
  // Declared outside the block, so these handles are the sole thing left of the three entities
  // once it ends.
  std::shared_ptr<kravif::CommonSvParameters> common;
  std::vector<std::shared_ptr<kupolix::GuideStarStruct>> stars;
  shared_vector<const double> points;
  {
    auto status = std::make_shared<ddsimpl::AzrotSv>();
    status->getCommon()->setDisplay_value("kept");
    common = status->getCommon();
    ddsimpl::PresetDataStruct preset;
    preset = kupolix_samples::filled<dds_::PresetDataStruct>(2, 5);
    stars = preset.getGuide_stars();
    ddsimpl::TorquesStruct torques;
    // 30 elements fill the torque sequence up to its bound.
    torques.setTorque(numbers(30, 0.5));
    points = torques.getTorque();
  }
  EXPECT_EQ(common->getDisplay_value(), "kept");
  // Writing through the view matters as much as reading: the nested member must still lie in live
  // memory after its entity has been destroyed.
  common->setQuality(true);
  ASSERT_EQ(stars.size(), 5u);
  // The entity is gone, so the expected value comes from building the same filled sample a second
  // time.
  EXPECT_EQ(stars[4]->getRa(), kupolix_samples::filled<dds_::PresetDataStruct>(2, 5).guide_stars[4].ra);
  EXPECT_EQ(asVector(points), asVector(numbers(30, 0.5)));
}

// --- Double arrays -----------------------------------------------------------------------------

TEST(KupolixDdsEntities, DoubleArraySettersCopyAndSwapEmptiesTheArgument) {
  ddsimpl::TrajectoryPoints trajectory;
  auto fifty = numbers(50, 0.25);
  // Remembers the address of the buffer. Together with the size check below it shows that the
  // setter neither took the caller's array over nor replaced it.
  const double* data = fifty.data();
  trajectory.setPoints(fifty);
  EXPECT_EQ(trajectory.sample().points, asVector(numbers(50, 0.25)));
  EXPECT_EQ(asVector(trajectory.getPoints()), asVector(fifty));
  EXPECT_EQ(fifty.data(), data);
  EXPECT_EQ(fifty.size(), 50u) << "set leaves its argument as it was";

  auto ten = numbers(10, 7);
  // This is not an exchange: the argument comes back empty and does not hold the previous fifty
  // elements. Code that wants the old array must call getPoints before swapping.
  trajectory.swapPoints(ten);
  EXPECT_TRUE(ten.empty());
  EXPECT_EQ(trajectory.sample().points, asVector(numbers(10, 7)));
  EXPECT_EQ(asVector(trajectory.getPoints()), asVector(numbers(10, 7)));

  // Works on a copy of the sample and assigns it back. A getter that kept its earlier view would
  // still report ten elements after this.
  auto cleared = trajectory.sample();
  cleared.points.clear();
  trajectory = cleared;
  EXPECT_TRUE(trajectory.getPoints().empty()) << "assignment from a sample makes a new view";
}

TEST(KupolixDdsEntities, DoubleArrayViewsStayValidWhenTheArrayIsSetAgain) {
  ddsimpl::TrajectoryPoints trajectory;
  trajectory.setPoints(numbers(3, 1));
  // Holds a view across the next call. It has to keep the three old elements alive by itself,
  // because the sample's array is about to hold fifty others.
  const auto old = trajectory.getPoints();
  trajectory.setPoints(numbers(50, 100));  // a larger array: the elements move elsewhere
  EXPECT_EQ(asVector(old), (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(trajectory.getPoints().size(), 50u);

  // Set from views of itself: whole, partial, swapped.
  trajectory.setPoints(trajectory.getPoints());
  // Source and destination are the same array. A setter that emptied its destination before
  // reading the argument would leave nothing to copy.
  EXPECT_EQ(trajectory.sample().points, asVector(numbers(50, 100)));
  // The slice starts at index 10 and has 5 elements. The array begins at 100, so it covers 110 to
  // 114, the same as numbers(5, 110), and it overlaps the start of the array being written.
  trajectory.setPoints(trajectory.getPoints().slice(10, 5));
  EXPECT_EQ(trajectory.sample().points, asVector(numbers(5, 110)));
  auto own = trajectory.getPoints();
  // `own` still refers to the array that is being replaced. It must end up empty, as with a
  // foreign argument, while the sample keeps its five values.
  trajectory.swapPoints(own);
  EXPECT_TRUE(own.empty());
  EXPECT_EQ(trajectory.sample().points, asVector(numbers(5, 110)));

  // A view of another entity's array, whose owner then goes.
  auto other = std::make_unique<ddsimpl::TrajectoryPoints>();
  other->setPoints(numbers(4, -2));
  trajectory.setPoints(other->getPoints());
  // Destroying the other entity right after the call shows that the target does not depend on that
  // entity's lifetime.
  other.reset();
  EXPECT_EQ(asVector(trajectory.getPoints()), asVector(numbers(4, -2)));
}

// --- Sequences of structures -------------------------------------------------------------------

TEST(KupolixDdsEntities, StructureSequencesHandOutElementViews) {
  ddsimpl::PresetDataStruct preset;
  preset = kupolix_samples::filled<dds_::PresetDataStruct>(1, 20);
  // Keeps views of all 20 elements before the sequence is replaced by a shorter one. The end of
  // the test reads through them again.
  const auto twenty = preset.getGuide_stars();
  ASSERT_EQ(twenty.size(), 20u);

  std::vector<std::shared_ptr<kupolix::GuideStarStruct>> three;
  for (int i = 0; i < 3; ++i) {
    auto star = std::make_shared<ddsimpl::GuideStarStruct>();
    star->setRa(i + 0.5);
    // The bands become "", "K" and "KK". Each element is distinct, so a mix-up of order would
    // show, and the empty string is covered too.
    star->setBand(std::string(static_cast<std::size_t>(i), 'K'));
    three.push_back(star);
  }
  preset.setGuide_stars(three);
  ASSERT_EQ(preset.sample().guide_stars.size(), 3u);
  const auto views = preset.getGuide_stars();
  ASSERT_EQ(views.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    // Pointer comparison: the stars handed in are copied into the sample, and what comes back
    // refers to those copies, not to the caller's objects.
    EXPECT_NE(views[i], three[i]) << "new views of the sample's elements";
    EXPECT_EQ(views[i]->getRa(), i + 0.5);
    EXPECT_EQ(preset.sample().guide_stars[i].band, std::string(static_cast<std::size_t>(i), 'K'));
  }
  // A write through an element view lands in the sequence of the sample, just as with a nested
  // structure.
  views[1]->setDec(-1.5);
  EXPECT_EQ(preset.sample().guide_stars[1].dec, -1.5);

  // Views of the elements that were replaced keep their values.
  const auto expected = kupolix_samples::filled<dds_::PresetDataStruct>(1, 20).guide_stars[19];
  // Index 19 lies beyond the three elements the sequence has now. The old view must therefore hold
  // on to the former storage and cannot look its element up by index in the current sequence.
  EXPECT_EQ(twenty[19]->getRa(), expected.ra);
  EXPECT_EQ(twenty[19]->getBand(), expected.band);
}

TEST(KupolixDdsEntities, StructureSequencesAssignedFromTheirOwnViews) {
  ddsimpl::PresetDataStruct preset;
  preset = kupolix_samples::filled<dds_::PresetDataStruct>(4, 3);
  // Declared as a value, so this is a snapshot that the assignments below cannot change.
  const auto original = preset.sample().guide_stars;

  // Each source here is a view of the very element it is copied to, which rules out clearing the
  // sequence before the sources are read.
  preset.setGuide_stars(preset.getGuide_stars());
  EXPECT_EQ(preset.sample().guide_stars, original);

  // Growing from its own views: the sequence's storage moves while they are read.
  auto grown = preset.getGuide_stars();
  // The argument refers to an element of the vector that is growing, which std::vector::push_back
  // has to support even when it reallocates. The result has 3 + 20 = 23 entries, and entry k
  // repeats star k % 3.
  for (int i = 0; i < 20; ++i) grown.push_back(grown[static_cast<std::size_t>(i) % 3]);
  preset.setGuide_stars(grown);
  ASSERT_EQ(preset.sample().guide_stars.size(), 23u);
  for (std::size_t i = 0; i < 23; ++i) EXPECT_EQ(preset.sample().guide_stars[i], original[i % 3]) << i;

  // Shrinking to an element that is dropped.
  preset.setGuide_stars({preset.getGuide_stars().back()});
  ASSERT_EQ(preset.sample().guide_stars.size(), 1u);
  // The last of the 23 entries has index 22, and 22 % 3 = 1, so the star that remains is the
  // second of the original three.
  EXPECT_EQ(preset.sample().guide_stars[0], original[(22 % 3)]);
}

// --- Copies and self-assignment ----------------------------------------------------------------

TEST(KupolixDdsEntities, SelfAssignmentKeepsEveryValue) {
  ddsimpl::PresetDataStruct preset;
  const auto filled = kupolix_samples::filled<dds_::PresetDataStruct>(5, 6);
  preset = filled;
  // Going through a reference hides the self-assignment from the compiler, which may warn about a
  // plain `preset = preset`.
  auto& self = preset;
  preset = self;
  EXPECT_TRUE(preset.sample() == filled);
  // The same through the interface: each setter receives what the getter of the same entity
  // returned, including views of the sequence it is about to write.
  static_cast<kupolix::PresetDataStruct&>(preset) = self;
  EXPECT_TRUE(preset.sample() == filled);
  // The overload for samples gets a reference to the entity's own sample, so source and
  // destination are one object.
  preset = preset.sample();
  EXPECT_TRUE(preset.sample() == filled);

  ddsimpl::TrajPointsParam trajectory;
  const auto points = kupolix_samples::filled<dds_::TrajPointsParam>(2, 9);
  trajectory = points;
  // The nested setters have the same problem one level down: the argument is a view of the member
  // that is being set.
  trajectory.setPositions(trajectory.getPositions());
  trajectory.setTstamp(trajectory.getTstamp());
  trajectory = trajectory.sample();
  EXPECT_TRUE(trajectory.sample() == points);
}

TEST(KupolixDdsEntities, EntitiesOverSamplesThatLiveElsewhere) {
  dds_::TrajPointsParam outside = kupolix_samples::filled<dds_::TrajPointsParam>(3, 5);
  {
    // The entity works directly on `outside` and does not copy it. The caller therefore has to
    // keep the sample alive for as long as the entity and the views taken from it are in use.
    ddsimpl::TrajPointsParam view(&outside);
    EXPECT_EQ(asVector(view.getPositions()->getPoints()), outside.positions.points);
    view.setMax_ref_time(77);
    view.getTstamp()->setTimestamp(3.5);
  }  // owns nothing: the sample stays
  EXPECT_EQ(outside.max_ref_time, 77);
  EXPECT_EQ(outside.tstamp.timestamp, 3.5);

  // Here the entity becomes the owner and frees the sample through the deleter that came with it.
  // That is why the sample is made with new: a local object such as `outside` must not be handed
  // over this way.
  ddsimpl::TrajPointsParam adopted(binding::SamplePtr<dds_::TrajPointsParam>(
      new dds_::TrajPointsParam(outside), &binding::ddsSampleDeleter<dds_::TrajPointsParam>));
  EXPECT_TRUE(adopted.sample() == outside);

  // The cast gives the null pointer the type that the constructor of `view` above takes. The
  // refusal is std::invalid_argument, unlike the DataEntityNullException of the setters for
  // structures.
  EXPECT_THROW(ddsimpl::TrajPointsParam(static_cast<dds_::TrajPointsParam*>(nullptr)), std::invalid_argument);
}

// --- Other bindings ----------------------------------------------------------------------------

class PlainTimestamp : public vantor::corla::types::Timestamp {
 public:
  // Keeps its seconds in an ordinary field and has no DDS sample behind it, so a DDS entity can
  // reach the value through the interface alone.
  explicit PlainTimestamp(double seconds = 0) : seconds_(seconds) {}
  double getTimestamp() const override { return seconds_; }
  void setTimestamp(double seconds) override { seconds_ = seconds; }
  std::unique_ptr<Timestamp> clone() const override { return std::make_unique<PlainTimestamp>(seconds_); }
  bool keyEquals(const Timestamp&) const override { return false; }
  std::unique_ptr<Timestamp> cloneKey() const override { return std::make_unique<PlainTimestamp>(); }
  bool hasKey() const override { return false; }

 private:
  double seconds_;
};

class PlainPoints : public kupolix::TrajectoryPoints {
 public:
  // Returns null, as does cloneKey, so this class serves for tests that go through getters and
  // setters and not for code that clones its argument.
  std::unique_ptr<kupolix::TrajectoryPoints> clone() const override { return nullptr; }
  bool keyEquals(const kupolix::TrajectoryPoints&) const override { return false; }
  std::unique_ptr<kupolix::TrajectoryPoints> cloneKey() const override { return nullptr; }
  bool hasKey() const override { return false; }
  shared_vector<const double> getPoints() const override { return points; }
  // Takes over the handle and shares the caller's elements. The DDS entity copies them at this
  // point.
  void setPoints(const shared_vector<const double>& values) override { points = values; }
  // A true exchange: the caller gets the old array back, where the DDS entity leaves the argument
  // empty.
  void swapPoints(shared_vector<const double>& values) override { points.swap(values); }

  shared_vector<const double> points;
};

// Holds what its setters are given, as a binding that shares rather than copies would.
class PlainTrajectory : public kupolix::TrajPointsParam {
 public:
  std::unique_ptr<kupolix::TrajPointsParam> clone() const override { return nullptr; }
  bool keyEquals(const kupolix::TrajPointsParam&) const override { return false; }
  std::unique_ptr<kupolix::TrajPointsParam> cloneKey() const override { return nullptr; }
  bool hasKey() const override { return false; }
  std::shared_ptr<vantor::corla::types::Timestamp> getTstamp() const override { return tstamp; }
  // Stores the pointer itself, so the lifetime of the object behind it is now shared with whoever
  // passed it in.
  void setTstamp(const std::shared_ptr<vantor::corla::types::Timestamp>& value) override { tstamp = value; }
  std::shared_ptr<kupolix::TrajectoryPoints> getPositions() const override { return positions; }
  void setPositions(const std::shared_ptr<kupolix::TrajectoryPoints>& value) override { positions = value; }
  double getMax_rel_pos() const override { return maxRelPos; }
  void setMax_rel_pos(double value) override { maxRelPos = value; }
  std::int32_t getMax_ref_time() const override { return maxRefTime; }
  void setMax_ref_time(std::int32_t value) override { maxRefTime = value; }

  // The starting values 8.25, 1.5 and 30 differ from zero, so that a member left out of an
  // assignment is noticed.
  std::shared_ptr<vantor::corla::types::Timestamp> tstamp = std::make_shared<PlainTimestamp>(8.25);
  std::shared_ptr<kupolix::TrajectoryPoints> positions = std::make_shared<PlainPoints>();
  double maxRelPos = 1.5;
  std::int32_t maxRefTime = 30;
};

TEST(KupolixDdsEntities, AssignmentWithAnotherBinding) {
  PlainTrajectory plain;
  plain.positions->setPoints(numbers(6, 2));
  ddsimpl::TrajPointsParam dds;
  // A PlainTrajectory has no sample to copy, so the entity must fetch every member with the
  // getters of the interface.
  dds = plain;
  // Changing the plain objects in place after the assignment would show through if the DDS entity
  // had kept their pointers.
  plain.tstamp->setTimestamp(0);
  plain.positions->setPoints(numbers(1, 0));
  EXPECT_EQ(dds.sample().tstamp.timestamp, 8.25) << "copied, not shared";
  EXPECT_EQ(dds.sample().positions.points, asVector(numbers(6, 2)));
  EXPECT_EQ(dds.sample().max_rel_pos, 1.5);
  EXPECT_EQ(dds.sample().max_ref_time, 30);

  // The other way the target keeps the DDS entity's views, which outlive it.
  auto source = std::make_unique<ddsimpl::TrajPointsParam>();
  *source = kupolix_samples::filled<dds_::TrajPointsParam>(6, 7);
  // Copied before the source is destroyed, as the comparisons below run after that.
  const auto expected = source->sample();
  PlainTrajectory target;
  // The cast is needed because the implicit assignment operators of PlainTrajectory hide the one
  // of its base, and a DDS entity is not a PlainTrajectory. Its setters then store the very views
  // that the source's getters return.
  static_cast<kupolix::TrajPointsParam&>(target) = *source;
  source.reset();
  EXPECT_EQ(target.tstamp->getTimestamp(), expected.tstamp.timestamp);
  EXPECT_EQ(asVector(target.positions->getPoints()), expected.positions.points);
  EXPECT_EQ(target.maxRefTime, expected.max_ref_time);
}

class CapturingAppender : public log4cplus::Appender {
 public:
  // log4cplus asks every appender class to call destructorImpl in its own destructor. It closes
  // the appender through the virtual close(), which the base destructor could no longer dispatch
  // to this class.
  ~CapturingAppender() override { destructorImpl(); }
  void close() override {}
  std::vector<std::pair<log4cplus::LogLevel, std::string>> events;

 protected:
  void append(const log4cplus::spi::InternalLoggingEvent& event) override {
    events.emplace_back(event.getLogLevel(), event.getMessage());
  }
};

TEST(KupolixDdsEntities, ObtainImplRecognisesOnlyDdsEntities) {
  auto logger = log4cplus::Logger::getInstance("test.dds.binding");
  // The shared pointer made on the next line takes ownership. This raw pointer stays usable while
  // the logger holds the appender, so all events must be read before the appenders are removed.
  auto* appender = new CapturingAppender();
  logger.addAppender(log4cplus::SharedAppenderPtr(appender));
  const std::string text = "Data type for instance or value is incorrect. Not a DDS supported type";

  ddsimpl::TrajPointsParam dds;
  kupolix::TrajPointsParam& asInterface = dds;
  // Equal addresses show that the result is the entity itself and not a copy. The inner
  // parentheses keep the comma between the template arguments from splitting the macro's
  // arguments.
  EXPECT_EQ(&(binding::obtainImpl<kupolix::TrajPointsParam, ddsimpl::TrajPointsParam>(asInterface, logger)), &dds);
  EXPECT_TRUE(appender->events.empty());

  PlainTrajectory plain;
  try {
    binding::obtainImpl<kupolix::TrajPointsParam, ddsimpl::TrajPointsParam>(plain, logger);
    FAIL() << "an entity of another binding was taken";
  } catch (const vantor::corla::IllegalStateException& e) {
    EXPECT_EQ(e.what(), text);
  }
  const PlainTrajectory& constPlain = plain;
  // A const argument exercises the lookup for const entities, which has to refuse and log in the
  // same way.
  EXPECT_THROW((binding::obtainImpl<kupolix::TrajPointsParam, ddsimpl::TrajPointsParam>(constPlain, logger)),
               vantor::corla::IllegalStateException);
  // Two refusals, two events: each failure is logged once, and the successful lookup logged
  // nothing.
  ASSERT_EQ(appender->events.size(), 2u);
  EXPECT_EQ(appender->events[0].first, log4cplus::ERROR_LOG_LEVEL);
  EXPECT_EQ(appender->events[0].second, text);
  // Loggers are kept by name for the whole process, so the appender would otherwise stay attached
  // after the test. `appender` may no longer be used after this line.
  logger.removeAllAppenders();
}

// --- Source timestamps -------------------------------------------------------------------------

TEST(KupolixDdsEntities, SourceTimestampsOutsideADdsTimeAreRefused) {
  using vantor::corla::dds::detail::toDdsTime;
  struct Case {
    double seconds;
    std::int32_t expectedSeconds;
    std::uint32_t expectedNanos;
  };
  // Seconds are rounded down and the nanoseconds count upwards from there: -1.25 becomes -2 s plus
  // 750000000 ns. The value just below 1.0 must give 999999999 ns, since rounding up would yield
  // 1000000000, a full second in the nanosecond field.
  const Case accepted[] = {
      {1.5, 1, 500000000},
      {-1.25, -2, 750000000},
      {0, 0, 0},
      {2147483647.5, 2147483647, 500000000},
      {-2147483648.0, INT32_MIN, 0},
      {1700000000.25, 1700000000, 250000000},
      {std::nextafter(1.0, 0.0), 0, 999999999},
  };
  for (const Case& c : accepted) {
    const auto time = toDdsTime(c.seconds);
    EXPECT_EQ(time.seconds, c.expectedSeconds) << c.seconds;
    EXPECT_EQ(time.nanosec, c.expectedNanos) << c.seconds;
  }
  // 2147483648.0 is one above the largest 32-bit second, and -2147483648.5 rounds down to one
  // below the smallest. NaN fails every comparison, so a check written as "too small or too large"
  // would let it through, and converting such values to an integer is undefined in C++.
  for (double refused : {2147483648.0, -2147483648.5, 1e300, -1e300, std::nan(""), HUGE_VAL, -HUGE_VAL}) {
    EXPECT_THROW(toDdsTime(refused), vantor::corla::CorlaException) << refused;
  }
}

}  // namespace
