/*
 * Passes movement commands to one axis, after checking the seal where the command would start a
 * movement, and returns the axis's reply. The mutex covers only the two seal flags; calls on the
 * axis are made without holding it. ParkAndSeal works in two stages: the command records a request
 * and starts parking, and a later fill() inflates the seal. Status reading is therefore part of
 * the behaviour, and fill() has to keep being called for that command to finish.
 */
#pragma once
// The dome's rotation in azimuth: 0 to 360 degrees at 60 degrees a second, parked at 0. Its seal
// holds it while inflated. The commands that the real system forwards to the drives are
// acknowledged and have no effect here.

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>

#include "Axis.hpp"
#include "Equipment.hpp"
#include "kupolix/AddPresetParam.hpp"
#include "kupolix/AzrotCmds.hpp"
#include "kupolix/AzrotSv.hpp"
#include "kupolix/PresetDataStruct.hpp"

namespace dome {

class SimulatedRotation : public kupolix::AzrotCmds, private Equipment {
 public:
  std::string MoveTo(double az) override {
    checkSealDeflated();
    return azimuth_.moveTo(az);
  }
  std::string RotateToPos(const std::string& pos_name) override {
    checkSealDeflated();
    return azimuth_.moveTo(pos_name);
  }
  std::string Park() override {
    checkSealDeflated();
    return azimuth_.park();
  }
  // Replies before the seal is inflated. The request stays pending until fill() finds the axis
  // parked or DeflateSealing withdraws it. The inner block releases the mutex before the axis is
  // called.
  std::string ParkAndSeal() override {
    checkSealDeflated();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      sealWhenParked_ = true;
    }
    return azimuth_.park();
  }
  std::string Track(const std::shared_ptr<kupolix::PresetDataStruct>& target) override {
    checkSealDeflated();
    // A null target is passed on as an empty object name instead of being dereferenced.
    return azimuth_.track(target ? target->getObject_name() : "");
  }
  // Stopping needs no seal check, so this and DisableMove reach the axis even while the seal is
  // inflated.
  std::string StopTrack() override { return azimuth_.stopTracking(); }
  std::string DisableMove() override { return azimuth_.stop(); }
  std::string SetDeadZone(double deadzone) override { return azimuth_.setDeadZone(deadzone); }
  std::string SetPresetPosition(const std::shared_ptr<kupolix::AddPresetParam>& preset) override {
    // refuse() throws, so the pointer is known to be non-null when the next line reads it.
    if (!preset) refuse("No position given");
    return azimuth_.setPreset(preset->getPresetName(), preset->getPosition());
  }
  std::string RemovePresetPosition(const std::string& presetName) override { return azimuth_.removePreset(presetName); }
  // Seals at whatever azimuth the dome stands, parked or not; only a moving axis is refused.
  // ParkAndSeal, by contrast, waits for the parked position.
  std::string InflateSealing() override {
    if (azimuth_.state().moving) refuse("The dome is rotating");
    std::lock_guard<std::mutex> lock(mutex_);
    sealInflated_ = true;
    return answer("Sealing inflated");
  }
  std::string DeflateSealing() override {
    std::lock_guard<std::mutex> lock(mutex_);
    sealInflated_ = false;
    // Withdraws a pending ParkAndSeal too. Otherwise the next fill() that finds the dome parked
    // would inflate the seal again, straight after the client had deflated it.
    sealWhenParked_ = false;
    return answer("Sealing deflated");
  }

  // Forwarded to the drives.
  std::string ForwardCommand(kupolix::AzrotForwardCommandId) override { return answer("Forwarded"); }
  // The arguments of the forwarded commands are unnamed and never read, so a null pointer or any
  // number gets the same reply. Each call still counts as served, through answer().
  std::string SetForwardCommandParam(const std::shared_ptr<kupolix::AzrotForwardCommandParam>&) override {
    return answer("Forwarded");
  }
  std::string SetForwardMaskParam(const std::shared_ptr<kupolix::AzrotForwardMaskParam>&) override {
    return answer("Forwarded");
  }
  std::string SetMinIdleTime(std::int32_t) override { return answer("Forwarded"); }
  std::string MoveState(kupolix::StateTransitionEnum) override { return answer("Forwarded"); }
  std::string OpMode(kupolix::OpModeEnum) override { return answer("Forwarded"); }
  std::string MovMode(kupolix::MovModeEnum) override { return answer("Forwarded"); }
  std::string TrajectoryPoints(const std::shared_ptr<kupolix::TrajPointsParam>&) override {
    return answer("Forwarded");
  }
  std::string TrajectoryPoli(const std::shared_ptr<kupolix::TrajPoliParam>&) override { return answer("Forwarded"); }
  std::string ReferencePos(double) override { return answer("Forwarded"); }
  std::string ReferenceVel(double) override { return answer("Forwarded"); }
  std::string ReferenceAdjTorque(const std::shared_ptr<kupolix::TorquesStruct>&) override {
    return answer("Forwarded");
  }
  std::string EnableDrives(std::uint64_t) override { return answer("Forwarded"); }
  std::string DisableDrives(std::uint64_t) override { return answer("Forwarded"); }
  std::string ResetDrives(std::uint64_t) override { return answer("Forwarded"); }
  std::string OpenBrakes() override { return answer("Forwarded"); }
  std::string CloseBrakes() override { return answer("Forwarded"); }
  std::string ZeroTorqueOn() override { return answer("Forwarded"); }
  std::string ZeroTorqueOff() override { return answer("Forwarded"); }
  std::string EnablePositioning() override { return answer("Forwarded"); }
  std::string EnableTracking() override { return answer("Forwarded"); }
  std::string EnableParking() override { return answer("Forwarded"); }
  std::string EnableVelocityCw() override { return answer("Forwarded"); }
  std::string EnableVelocityCcw() override { return answer("Forwarded"); }
  std::string ElePanelSwitchOn(const std::string&) override { return answer("Forwarded"); }
  std::string ElePanelSwitchOff(const std::string&) override { return answer("Forwarded"); }
  std::string ElePanelDeviceSwitchOn(const std::shared_ptr<kupolix::PanelDeviceParam>&) override {
    return answer("Forwarded");
  }
  std::string ElePanelDeviceSwitchOff(const std::shared_ptr<kupolix::PanelDeviceParam>&) override {
    return answer("Forwarded");
  }

  // Not const, unlike the fill() of the doors, because it can complete a ParkAndSeal by changing
  // the seal flags.
  void fill(kupolix::AzrotSv& status) {
    // One snapshot serves the whole record, so that the state text, the flags and the positions
    // below agree with each other.
    const Axis::State axis = azimuth_.state();
    std::lock_guard<std::mutex> lock(mutex_);
    // ParkAndSeal inflates the sealing once the dome stands parked; the status is where that is seen.
    if (sealWhenParked_ && axis.parked) {
      sealInflated_ = true;
      sealWhenParked_ = false;
    }
    // The first match wins: an axis that is both tracking and moving reads TRACKING, and PARKED
    // appears only when it is neither. The separate flags below still show each condition.
    const std::string state = axis.tracking ? "TRACKING" : axis.moving ? "MOVING" : axis.parked ? "PARKED" : "STANDING";
    fillCommon(*status.getCommon(), state);
    status.setState(state);
    status.setArm_status(axis.moving ? "moving" : "static");
    status.setArm_remote(true);
    status.setSeal_remote(true);
    status.setSeal_status("steady");
    status.setSeal_inflated(sealInflated_);
    status.setSeal_deflated(!sealInflated_);
    // The simulated seal switches in one step between its two states, so there is no interval in
    // which it is inflating or deflating.
    status.setInflating(false);
    status.setDeflating(false);
    status.setArm_degraded(false);
    status.setMoving(axis.moving);
    status.setPosition_name(axis.positionName);
    status.setActual_position_rad(radians(axis.position));
    status.setTarget_position_rad(radians(axis.target));
    // Signed, target minus position: with the target at 90 degrees and the axis at 60, the error
    // is 30 degrees, about 0.524 rad; it is negative when the target is the smaller angle.
    status.setFollowing_error_rad(radians(axis.target - axis.position));
    status.setIn_position(axis.inPosition);
    status.setParked(axis.parked);
    status.setTracking(axis.tracking);
    status.setParking(axis.parking);
    status.setFast_cmd_active(false);
  }

 private:
  // Throws out of the calling command, so the axis is not touched when the seal is inflated. It
  // gives up the mutex on return, which lets ParkAndSeal lock it again.
  void checkSealDeflated() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (sealInflated_) refuse("The sealing is inflated: deflate it first");
  }
  static double radians(double degrees) { return degrees * M_PI / 180; }

  Axis azimuth_{60, {0, 360, 0}};
  // Starts inflated, so DeflateSealing has to come before the first movement, Park included.
  bool sealInflated_ = true;
  bool sealWhenParked_ = false;
};

}  // namespace dome
