/*
 * Hands movement, tracking and preset commands to one axis and returns its reply, with no
 * interlock in between. Beside the axis it keeps only the name of the tracked object, which is all
 * that the mutex covers; calls on the axis are made without holding it. The two preset commands
 * differ from the rest in turning a refusal into ordinary reply text, through replyOf(). fill()
 * combines an axis snapshot with the stored name and changes nothing.
 */
#pragma once
// The windscreen, the part that is lowered and lifted to an elevation: 0 to 90 degrees at 15
// degrees a second, parked at 0. The commands that the real system forwards to its drives are
// acknowledged and have no effect here.

#include <cstdint>
#include <memory>
#include <string>

#include "Axis.hpp"
#include "Equipment.hpp"
#include "kupolix/AddPresetParam.hpp"
#include "kupolix/PresetDataStruct.hpp"
#include "kupolix/WsCmds.hpp"
#include "kupolix/WsSv.hpp"

namespace dome {

class SimulatedWindscreen : public kupolix::WsCmds, private Equipment {
 public:
  std::string MoveTo(double el) override { return elevation_.moveTo(el); }
  // The string argument selects the axis's overload for preset names, while MoveTo passes a number
  // in degrees.
  std::string MoveToPosName(const std::string& presetName) override { return elevation_.moveTo(presetName); }
  std::string Park() override { return elevation_.park(); }
  std::string Track(const std::shared_ptr<kupolix::PresetDataStruct>& target) override {
    // The name is copied once and used twice, for the status and for the axis. A null target gives
    // an empty name.
    const std::string object = target ? target->getObject_name() : "";
    {
      std::lock_guard<std::mutex> lock(mutex_);
      trackedObject_ = object;
    }
    return elevation_.track(object);
  }
  std::string StopTrack() override { return elevation_.stopTracking(); }
  std::string SetDeadZone(double deadzone) override { return elevation_.setDeadZone(deadzone); }
  // These two declare no exception: a refusal is their reply.
  std::string SetPresetPosition(const std::shared_ptr<kupolix::AddPresetParam>& preset) override {
    // Uses answer() where the rotation's counterpart calls refuse(), because refuse() would throw.
    // The early return also keeps the lambda below from dereferencing null.
    if (!preset) return answer("No position given");
    // Capturing by reference is sound because replyOf() runs the lambda before it returns, while
    // preset is still alive.
    return replyOf([&] { return elevation_.setPreset(preset->getPresetName(), preset->getPosition()); });
  }
  std::string RemovePresetPosition(const std::string& presetName) override {
    return replyOf([&] { return elevation_.removePreset(presetName); });
  }

  // Forwarded to the drives.
  std::string MoveState(kupolix::StateTransitionEnum) override { return answer("Forwarded"); }
  std::string OpMode(kupolix::OpModeEnum) override { return answer("Forwarded"); }
  std::string MovMode(kupolix::MovModeEnum) override { return answer("Forwarded"); }
  // As with the other forwarded commands, the argument is not read, so null gets the same reply as
  // a filled object.
  std::string TrajectoryPoints(const std::shared_ptr<kupolix::TrajPointsParam>&) override {
    return answer("Forwarded");
  }
  std::string TrajectoryPoli(const std::shared_ptr<kupolix::TrajPoliParam>&) override { return answer("Forwarded"); }
  std::string ReferencePos(double) override { return answer("Forwarded"); }
  std::string ReferenceVel(double) override { return answer("Forwarded"); }
  std::string EnableDrives(std::uint64_t) override { return answer("Forwarded"); }
  std::string DisableDrives(std::uint64_t) override { return answer("Forwarded"); }
  std::string ResetDrives(std::uint64_t) override { return answer("Forwarded"); }
  // The number is ignored, so no value of it is refused.
  std::string BrakesOpen(std::uint32_t) override { return answer("Forwarded"); }
  std::string BrakesClose(std::uint32_t) override { return answer("Forwarded"); }
  std::string OnZeroSpeedTorque(std::uint32_t) override { return answer("Forwarded"); }
  std::string OffZeroSpeedTorque(std::uint32_t) override { return answer("Forwarded"); }
  std::string EnablePositioning(std::uint32_t) override { return answer("Forwarded"); }
  std::string EnableTracking(std::uint32_t) override { return answer("Forwarded"); }
  std::string EnableParking(std::uint32_t) override { return answer("Forwarded"); }
  std::string EnableVelocityLifting(std::uint32_t) override { return answer("Forwarded"); }
  std::string EnableVelocityLowering(std::uint32_t) override { return answer("Forwarded"); }
  std::string ElePanelSwitchOn(const std::string&) override { return answer("Forwarded"); }
  std::string ElePanelSwitchOff(const std::string&) override { return answer("Forwarded"); }
  std::string ElePanelDeviceSwitchOn(const std::shared_ptr<kupolix::PanelDeviceParam>&) override {
    return answer("Forwarded");
  }
  std::string ElePanelDeviceSwitchOff(const std::shared_ptr<kupolix::PanelDeviceParam>&) override {
    return answer("Forwarded");
  }

  void fill(kupolix::WsSv& status) const {
    const Axis::State axis = elevation_.state();
    std::lock_guard<std::mutex> lock(mutex_);
    // Tracking takes precedence over moving. There is no separate text for the parked position: a
    // windscreen at rest reads STANDING wherever it is.
    fillCommon(*status.getCommon(), axis.tracking ? "TRACKING" : axis.moving ? "MOVING" : "STANDING");
    status.setDegraded(false);
    status.setMoving(axis.moving);
    status.setTracking(axis.tracking);
    // StopTrack leaves the stored name in place, so it is published only while the axis reports
    // tracking; otherwise the last object would still appear as the target.
    status.setTracking_target(axis.tracking ? trackedObject_ : "");
  }

 private:
  // Runs the command at once and returns its reply, or the description of the KravException it
  // throws. Other exception types pass through to the caller. Only commands that must not throw a
  // refusal need this wrapper; the others let the exception reach the client.
  template <class Command>
  static std::string replyOf(Command command) {
    try {
      return command();
    } catch (const kravif::KravException& refused) {
      return refused.getDesc();
    }
  }

  Axis elevation_{15, {0, 90, 0}};
  std::string trackedObject_;
};

}  // namespace dome
