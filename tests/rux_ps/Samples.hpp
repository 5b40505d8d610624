#pragma once
// Samples that together hold every kind of member (booleans, numbers of each width, strings, an
// enumeration, a timestamp, nested and included structures, arrays of doubles and of structures),
// filled through the structure classes alone, as an application fills the entities that a
// publisher creates. Used by both sides of the cross-process tests.

#include <memory>
#include <string>
#include <vector>

#include "../rux_entities/other_binding.hpp"
#include "kupolix/Kupolix.hpp"

namespace samples {

inline vantor::corla::shared_vector<const double> doubles(const std::vector<double>& values) {
  vantor::corla::shared_vector<double> storage(values.size());
  std::copy(values.begin(), values.end(), storage.begin());
  return freeze(std::move(storage));
}

// Strings, booleans, doubles and the included common block; `state` tells samples apart.
inline void fill(kupolix::AzrotSv& sv, const std::string& state = "TRACKING") {
  sv.getCommon()->setTimestamp(1.7e9 + 0.125);
  sv.getCommon()->setQuality(true);
  sv.getCommon()->setDisplay_value("az 12.5");
  sv.setState(state);
  sv.setArm_status("armed");
  sv.setArm_remote(true);
  sv.setSeal_remote(false);
  sv.setSeal_status("inflated");
  sv.setSeal_inflated(true);
  sv.setSeal_deflated(false);
  sv.setInflating(false);
  sv.setDeflating(false);
  sv.setArm_degraded(true);
  sv.setMoving(true);
  sv.setPosition_name("park");
  sv.setActual_position_rad(-2.75);
  sv.setTarget_position_rad(3.141592653589793);
  sv.setFollowing_error_rad(-1e-12);
  sv.setIn_position(false);
  sv.setParked(false);
  sv.setTracking(true);
  sv.setParking(true);
  sv.setFast_cmd_active(false);
}

// An enumeration and the widest 16-bit value.
inline void fill(kupolix::AzrotForwardMaskParam& p) {
  p.setTag(kupolix::ARM_LG_WC_DCLINK_SEL_MASK_10_18);
  p.setMask(65535);
}

// A timestamp, a nested structure with an array of doubles, a negative 32-bit integer.
inline void fill(kupolix::TrajPointsParam& p) {
  p.getTstamp()->setTimestamp(1.7e9 + 0.5);
  p.getPositions()->setPoints(doubles({0.25, -1.5, 1e300, -0.0}));
  p.setMax_rel_pos(0.125);
  p.setMax_ref_time(-2147483647 - 1);
}

inline void fill(kupolix::TorquesStruct& t) { t.setTorque(doubles({1.5, -2.5, 0.0, 4e-9, 7.0, -8.0})); }

// Strings, doubles and an array of structures (each with a float), the structures of another
// binding.
inline void fill(kupolix::PresetDataStruct& p, int guideStars = 2) {
  p.setRa(83.633);
  p.setDec(22.0145);
  p.setSystem("ICRS");
  p.setProper_motion_ra(0.0012);
  p.setProper_motion_dec(-0.0034);
  p.setEpoch("J2000");
  p.setParallax(0.5);
  p.setRadvel(-12.0);
  p.setRshift(1e-5);
  p.setVelocity_offset_ra(0.25);
  p.setVelocity_offset_dec(-0.25);
  p.setObject_name("M1 crab nebula");
  std::vector<std::shared_ptr<kupolix::GuideStarStruct>> stars;
  for (int i = 0; i < guideStars; ++i) {
    auto star = std::make_shared<testing_binding::GuideStar>();
    star->setRa(83.0 + i);
    star->setDec(22.0 - i);
    star->setSystem("FK5");
    star->setProper_motion_ra(0.001 * i);
    star->setProper_motion_dec(-0.001 * i);
    star->setEpoch("J2015.5");
    star->setParallax(0.1);
    star->setRadvel(3.0);
    star->setRshift(0.0);
    star->setMagnitude(6.5f + static_cast<float>(i));
    star->setBand("V");
    stars.push_back(star);
  }
  p.setGuide_stars(stars);
}

// Unsigned 32-bit values beside many booleans.
inline void fill(kupolix::DsdSv& sv) {
  sv.getCommon()->setTimestamp(-0.5);
  sv.getCommon()->setQuality(false);
  sv.getCommon()->setDisplay_value("doors");
  sv.setState("CLOSING");
  sv.setLeft_door_percent_open(4294967295u);
  sv.setRight_door_percent_open(2147483648u);
  sv.setDoors_open(true);
  sv.setDoors_moving(true);
  sv.setDoors_closed(false);
  sv.setDoors_sealed(true);
  sv.setDoors_latched(false);
  sv.setIs_degraded(true);
  sv.setDoor_op_mode("Independent");
  sv.setSeal_status("inflating");
  sv.setLatch_state("latched");
  sv.setLocal_mode(false);
  sv.setIs_parked(true);
}

// The topics the cross-process publisher serves, on one endpoint: one per structure of the
// table, and a second AzrotSv topic with other values.
inline const char* const kAzrotTopic = "/azrot/status";
inline const char* const kOtherAzrotTopic = "/azrot/other";
inline const char* const kOtherAzrotState = "PARKED";
inline const char* const kMaskTopic = "/azrot/mask";
inline const char* const kTrajectoryTopic = "/azrot/trajectory";
inline const char* const kTorquesTopic = "/azrot/torques";
inline const char* const kPresetTopic = "/pointing/preset";
inline const char* const kDoorsTopic = "/doors/status";

}  // namespace samples
