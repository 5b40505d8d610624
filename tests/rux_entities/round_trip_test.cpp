// Every kind of member through the bytes and back: fill through the structure's setters, serialize
// both ways, parse into a new entity and read every member back, also from its clone.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zmq.hpp>

#include "Kupolix.pb.h"
#include "kupolix/rux/KupolixRuxEntities.hpp"
#include "vectors.hpp"

namespace {

using namespace kupolix;

using ruxentities::doubles;
using ruxentities::elements;

// Only the right ascension varies between stars; the rest is constant. That one difference is
// enough to tell the elements of an array apart, so a swapped or repeated element shows up when it
// is read back.
void fillGuideStar(GuideStarStruct& star, double ra) {
  star.setRa(ra);
  star.setDec(-12.5);
  star.setSystem("ICRS");
  star.setProper_motion_ra(0.001);
  star.setProper_motion_dec(-0.002);
  star.setEpoch("J2000");
  star.setParallax(0.3);
  star.setRadvel(-21.0);
  star.setRshift(0.0001);
  star.setMagnitude(6.25f);
  star.setBand("V");
}

// Must mirror the literals of fillGuideStar. Exact comparison is right even for values such as
// 0.001 that binary cannot represent: the same literal gives the same bits, and serialization
// keeps all bits of a double or float. Magnitude needs the f suffix on both sides to stay a float.
void expectGuideStar(const GuideStarStruct& star, double ra) {
  EXPECT_EQ(star.getRa(), ra);
  EXPECT_EQ(star.getDec(), -12.5);
  EXPECT_EQ(star.getSystem(), "ICRS");
  EXPECT_EQ(star.getProper_motion_ra(), 0.001);
  EXPECT_EQ(star.getProper_motion_dec(), -0.002);
  EXPECT_EQ(star.getEpoch(), "J2000");
  EXPECT_EQ(star.getParallax(), 0.3);
  EXPECT_EQ(star.getRadvel(), -21.0);
  EXPECT_EQ(star.getRshift(), 0.0001);
  EXPECT_EQ(star.getMagnitude(), 6.25f);
  EXPECT_EQ(star.getBand(), "V");
}

// What each structure of the table is filled with and read back as.
template <class Impl>
struct Sample;

// The common block, strings, booleans and doubles.
template <>
struct Sample<rux::AzrotSvImpl> {
  static void fill(AzrotSv& sv) {
    auto common = std::make_shared<kravif::rux::CommonSvParametersImpl>();
    // The fraction is chosen to need double precision. At 1.7e9 neighbouring floats lie 128 apart,
    // so a detour through float would lose the 0.25, while a double holds the sum exactly.
    common->setTimestamp(1.7e9 + 0.25);
    common->setQuality(true);
    common->setDisplay_value("ready");
    sv.setCommon(common);
    sv.setState("ENABLED");
    sv.setArm_status("tracking");
    sv.setArm_remote(true);
    sv.setSeal_remote(false);
    sv.setSeal_status("steady");
    sv.setSeal_inflated(true);
    sv.setSeal_deflated(false);
    sv.setInflating(false);
    sv.setDeflating(true);
    sv.setArm_degraded(false);
    sv.setMoving(true);
    // An empty string is still a value that is set. The schema has no optional members in its data
    // messages, and proto2 distinguishes a required string that is empty from one that is absent.
    sv.setPosition_name("");
    sv.setActual_position_rad(1.25);
    sv.setTarget_position_rad(-3.5);
    sv.setFollowing_error_rad(1e-9);
    sv.setIn_position(false);
    sv.setParked(true);
    sv.setTracking(true);
    sv.setParking(false);
    sv.setFast_cmd_active(true);
  }
  static void expect(const AzrotSv& sv) {
    EXPECT_EQ(sv.getCommon()->getTimestamp(), 1.7e9 + 0.25);
    EXPECT_TRUE(sv.getCommon()->getQuality());
    EXPECT_EQ(sv.getCommon()->getDisplay_value(), "ready");
    EXPECT_EQ(sv.getState(), "ENABLED");
    EXPECT_EQ(sv.getArm_status(), "tracking");
    EXPECT_TRUE(sv.getArm_remote());
    EXPECT_FALSE(sv.getSeal_remote());
    EXPECT_EQ(sv.getSeal_status(), "steady");
    EXPECT_TRUE(sv.getSeal_inflated());
    EXPECT_FALSE(sv.getSeal_deflated());
    EXPECT_FALSE(sv.getInflating());
    EXPECT_TRUE(sv.getDeflating());
    EXPECT_FALSE(sv.getArm_degraded());
    EXPECT_TRUE(sv.getMoving());
    EXPECT_EQ(sv.getPosition_name(), "");
    EXPECT_EQ(sv.getActual_position_rad(), 1.25);
    EXPECT_EQ(sv.getTarget_position_rad(), -3.5);
    EXPECT_EQ(sv.getFollowing_error_rad(), 1e-9);
    EXPECT_FALSE(sv.getIn_position());
    EXPECT_TRUE(sv.getParked());
    EXPECT_TRUE(sv.getTracking());
    EXPECT_FALSE(sv.getParking());
    EXPECT_TRUE(sv.getFast_cmd_active());
  }
};

// An enumeration and the widest uint16.
template <>
struct Sample<rux::AzrotForwardMaskParamImpl> {
  static void fill(AzrotForwardMaskParam& p) {
    p.setTag(ARM_LG_WC_DCLINK_SEL_MASK_10_18);
    // The schema carries this 16-bit member as a uint32, so the largest value shows that nothing
    // is cut or sign-extended on the way back to uint16_t.
    p.setMask(65535);
  }
  static void expect(const AzrotForwardMaskParam& p) {
    EXPECT_EQ(p.getTag(), ARM_LG_WC_DCLINK_SEL_MASK_10_18);
    EXPECT_EQ(p.getMask(), 65535);
  }
};

// A timestamp, a nested structure with a double array, a negative int32.
template <>
struct Sample<rux::TrajPointsParamImpl> {
  static void fill(TrajPointsParam& p) {
    auto stamp = std::make_shared<vantor::corla::types::rux::TimestampImpl>();
    // The timestamp is filled before it is attached, as are the positions below, so the sample
    // does not depend on whether the setter shares the object or copies it.
    stamp->setTimestamp(1234.5);
    p.setTstamp(stamp);
    auto positions = std::make_shared<rux::TrajectoryPointsImpl>();
    positions->setPoints(doubles({0.5, -1.5, 2.25}));
    p.setPositions(positions);
    p.setMax_rel_pos(0.25);
    // A negative number checks the sign: the member travels as sfixed32, where -1 is four bytes of
    // 0xff.
    p.setMax_ref_time(-1);
  }
  static void expect(const TrajPointsParam& p) {
    EXPECT_EQ(p.getTstamp()->getTimestamp(), 1234.5);
    EXPECT_EQ(elements(p.getPositions()->getPoints()), (std::vector<double>{0.5, -1.5, 2.25}));
    EXPECT_EQ(p.getMax_rel_pos(), 0.25);
    EXPECT_EQ(p.getMax_ref_time(), -1);
  }
};

// A double array as the only member.
template <>
struct Sample<rux::TorquesStructImpl> {
  static void fill(TorquesStruct& t) { t.setTorque(doubles({1.0, 2.0, 3.0, 4.0})); }
  static void expect(const TorquesStruct& t) {
    EXPECT_EQ(elements(t.getTorque()), (std::vector<double>{1.0, 2.0, 3.0, 4.0}));
  }
};

// An array of structures, each with a float.
template <>
struct Sample<rux::PresetDataStructImpl> {
  static void fill(PresetDataStruct& p) {
    p.setRa(10.0);
    p.setDec(20.0);
    p.setSystem("FK5");
    p.setProper_motion_ra(0.1);
    p.setProper_motion_dec(0.2);
    p.setEpoch("J2015.5");
    p.setParallax(0.01);
    p.setRadvel(3.0);
    p.setRshift(0.5);
    p.setVelocity_offset_ra(-0.1);
    p.setVelocity_offset_dec(-0.2);
    p.setObject_name("M31");
    std::vector<std::shared_ptr<GuideStarStruct>> stars;
    // Each pass builds a separate star, since pushing one shared object twice would leave both
    // elements with the last value. The order 1.0, 2.0 is what expect checks by index.
    for (double ra : {1.0, 2.0}) {
      auto star = std::make_shared<rux::GuideStarStructImpl>();
      fillGuideStar(*star, ra);
      stars.push_back(star);
    }
    p.setGuide_stars(stars);
  }
  static void expect(const PresetDataStruct& p) {
    EXPECT_EQ(p.getRa(), 10.0);
    EXPECT_EQ(p.getDec(), 20.0);
    EXPECT_EQ(p.getSystem(), "FK5");
    EXPECT_EQ(p.getProper_motion_ra(), 0.1);
    EXPECT_EQ(p.getProper_motion_dec(), 0.2);
    EXPECT_EQ(p.getEpoch(), "J2015.5");
    EXPECT_EQ(p.getParallax(), 0.01);
    EXPECT_EQ(p.getRadvel(), 3.0);
    EXPECT_EQ(p.getRshift(), 0.5);
    EXPECT_EQ(p.getVelocity_offset_ra(), -0.1);
    EXPECT_EQ(p.getVelocity_offset_dec(), -0.2);
    EXPECT_EQ(p.getObject_name(), "M31");
    const auto stars = p.getGuide_stars();
    // Guards the two index accesses below. A failed ASSERT returns from this helper only, so the
    // calling test records the failure and carries on with its next statement.
    ASSERT_EQ(stars.size(), 2u);
    expectGuideStar(*stars[0], 1.0);
    expectGuideStar(*stars[1], 2.0);
  }
};

// uint32 members beside many booleans.
template <>
struct Sample<rux::DsdSvImpl> {
  static void fill(DsdSv& sv) {
    auto common = std::make_shared<kravif::rux::CommonSvParametersImpl>();
    // This common block holds only zero, false and the empty string, the counterpart of the
    // AzrotSv sample: set members must survive even when they equal their type's default.
    common->setTimestamp(0.0);
    common->setQuality(false);
    common->setDisplay_value("");
    sv.setCommon(common);
    sv.setState("OPENING");
    // The largest uint32. Had the value passed through a signed 32-bit type and been widened, it
    // would not come back as 4294967295.
    sv.setLeft_door_percent_open(4294967295u);
    sv.setRight_door_percent_open(50);
    sv.setDoors_open(false);
    sv.setDoors_moving(true);
    sv.setDoors_closed(false);
    sv.setDoors_sealed(false);
    sv.setDoors_latched(true);
    sv.setIs_degraded(false);
    sv.setDoor_op_mode("Coupled");
    sv.setSeal_status("deflated");
    sv.setLatch_state("open");
    sv.setLocal_mode(true);
    sv.setIs_parked(false);
  }
  static void expect(const DsdSv& sv) {
    EXPECT_FALSE(sv.getCommon()->getQuality());
    EXPECT_EQ(sv.getState(), "OPENING");
    EXPECT_EQ(sv.getLeft_door_percent_open(), 4294967295u);
    EXPECT_EQ(sv.getRight_door_percent_open(), 50u);
    EXPECT_TRUE(sv.getDoors_moving());
    EXPECT_TRUE(sv.getDoors_latched());
    EXPECT_EQ(sv.getDoor_op_mode(), "Coupled");
    EXPECT_EQ(sv.getSeal_status(), "deflated");
    EXPECT_EQ(sv.getLatch_state(), "open");
    EXPECT_TRUE(sv.getLocal_mode());
    EXPECT_FALSE(sv.getIs_parked());
  }
};

// The fixture holds no state; it exists to carry the type parameter. The data for each type comes
// from its Sample specialization.
template <class Impl>
class RoundTrip : public ::testing::Test {};

using Structures = ::testing::Types<rux::AzrotSvImpl, rux::AzrotForwardMaskParamImpl, rux::TrajPointsParamImpl,
                                    rux::TorquesStructImpl, rux::PresetDataStructImpl, rux::DsdSvImpl>;
// Instantiates the test body once per listed type. A structure added to the list also needs a
// Sample with fill and expect, because the primary template is declared but not defined and
// compilation would stop there.
TYPED_TEST_SUITE(RoundTrip, Structures);

// Data goes from the filled entity into a string and a ZeroMQ frame, then from each into its own
// empty entity, and at last from a parsed entity into its clone. Separate targets keep one parse
// from hiding what another left out.
TYPED_TEST(RoundTrip, ThroughBytesAndClone) {
  using Impl = TypeParam;
  Impl original;
  Sample<Impl>::fill(original);

  std::string text;
  ASSERT_TRUE(original.toByteArray(text));
  zmq::message_t frame(size_t{3});  // rebuilt to the exact size
  ASSERT_TRUE(original.toByteArray(frame));
  // The frame must end where the message ends, because its whole size is handed to the parser
  // below and leftover bytes would be read as further fields.
  EXPECT_EQ(frame.size(), original.message()->ByteSizeLong());
  EXPECT_EQ(frame.to_string(), text);

  Impl fromFrame;
  ASSERT_TRUE(fromFrame.fromByteArray(frame.data(), frame.size()));
  Sample<Impl>::expect(fromFrame);
  Impl fromText;
  ASSERT_TRUE(fromText.fromByteArray(text));
  Sample<Impl>::expect(fromText);

  const auto clone = fromText.clone();
  Sample<Impl>::expect(*clone);
  std::string cloned;
  // The clone arrives as a pointer to the interface, which has to be cast back to reach
  // toByteArray. Casting to a reference makes a clone of the wrong type throw std::bad_cast
  // instead of giving a null pointer. Equal bytes then also cover members that expect does not
  // read.
  ASSERT_TRUE(dynamic_cast<const Impl&>(*clone).toByteArray(cloned));
  EXPECT_EQ(cloned, text);
}

}  // namespace
