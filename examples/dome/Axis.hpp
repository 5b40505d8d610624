/*
 * Takes axis commands under one mutex, checks their arguments before changing anything, and
 * answers with a text. Moves by angle, by name and to park all go through start(), which also ends
 * tracking. Whether the axis is in position, parked or parking, and at which named position, is
 * not stored: state() derives it from the motion's position and target, the dead zone, the park
 * angle and the presets.
 */
#pragma once
// An axis positioned in degrees, the rotation's azimuth or the windscreen's elevation: it moves to
// an angle or a named position at a fixed rate, parks, and stands in position within its dead
// zone. Tracking only raises the flag the status reports: the sky is not simulated.

#include <cmath>
#include <iomanip>
#include <map>
#include <sstream>
#include <string>

#include "Equipment.hpp"
#include "Motion.hpp"

namespace dome {

class Axis : private Equipment {
 public:
  struct Limits {
    double lowest;
    double highest;
    double park;
  };
  struct State {
    double position;
    double target;
    bool moving;
    bool inPosition;
    bool parked;
    bool parking;
    bool tracking;
    std::string positionName;  // empty unless the axis stands at a named position
  };

  Axis(double degreesPerSecond, const Limits& limits) : limits_(limits), motion_(degreesPerSecond, limits.park) {}

  std::string moveTo(double degrees) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Written as a negated range test so that NaN, which fails both comparisons, is refused too;
    // the limits themselves are accepted.
    if (!(degrees >= limits_.lowest && degrees <= limits_.highest)) {
      refuse("Position " + text(degrees) + " is outside " + text(limits_.lowest) + " .. " + text(limits_.highest));
    }
    start(degrees);
    return answer("Moving to " + text(degrees));
  }
  std::string moveTo(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto preset = presets_.find(name);
    // The lines below dereference the iterator, so they rely on refuse() not returning. The angle
    // needs no second check: setPreset() admitted it against the same constant limits.
    if (preset == presets_.end()) refuse("No position named \"" + name + "\"");
    start(preset->second);
    return answer("Moving to " + name);
  }
  std::string park() {
    std::lock_guard<std::mutex> lock(mutex_);
    start(limits_.park);
    return answer("Parking");
  }
  std::string stop() {
    std::lock_guard<std::mutex> lock(mutex_);
    tracking_ = false;
    motion_.stop();
    return answer("Stopped");
  }
  std::string track(const std::string& object) {
    std::lock_guard<std::mutex> lock(mutex_);
    tracking_ = true;
    return answer("Tracking " + object);
  }
  std::string stopTracking() {
    std::lock_guard<std::mutex> lock(mutex_);
    tracking_ = false;
    return answer("Tracking stopped");
  }
  std::string setPreset(const std::string& name, double degrees) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (name.empty()) refuse("A named position needs a name");
    if (!(degrees >= limits_.lowest && degrees <= limits_.highest)) {
      refuse("Position " + text(degrees) + " is out of range");
    }
    // Replaces an angle already held under this name without moving the axis. An axis standing at
    // the old angle then loses the name in its state, as state() looks for presets equal to the
    // target.
    presets_[name] = degrees;
    return answer("Position " + name + " set");
  }
  std::string removePreset(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (presets_.erase(name) == 0) refuse("No position named \"" + name + "\"");
    return answer("Position " + name + " removed");
  }
  std::string setDeadZone(double degrees) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!(degrees >= 0 && degrees <= 10)) refuse("Dead zone " + text(degrees) + " is outside 0 .. 10");
    // Applies from the next state() on, even to a finished move: widened to 2, it puts an axis 1.5
    // degrees off its target in position.
    deadZone_ = degrees;
    return answer("Dead zone set");
  }

  State state() const {
    std::lock_guard<std::mutex> lock(mutex_);
    const double position = motion_.position();
    // The edge of the zone counts as inside. With target 90 and the initial zone of 0.1, 89.95 is
    // in position and 89.8 is not.
    const bool inPosition = std::abs(position - motion_.target()) <= deadZone_;
    const bool towardsPark = motion_.target() == limits_.park;
    std::string name;
    for (const auto& [preset, degrees] : presets_) {
      // Only the target is compared, so a move by number to a preset's angle reports the name too.
      // Among presets sharing an angle the last in key order wins: "east" and "home" both at 90
      // give "home".
      if (inPosition && degrees == motion_.target()) name = preset;
    }
    return {position,
            motion_.target(),
            motion_.moving(),
            inPosition,
            inPosition && towardsPark,
            motion_.moving() && towardsPark,
            tracking_,
            name};
  }

 private:
  // Callers must hold mutex_; the angle is not checked here.
  void start(double degrees) {
    tracking_ = false;
    motion_.moveTo(degrees);
  }
  static std::string text(double degrees) {
    std::ostringstream out;
    out << std::fixed << std::setprecision(1) << degrees << " deg";
    return out.str();
  }

  const Limits limits_;
  Motion motion_;
  double deadZone_ = 0.1;
  bool tracking_ = false;
  std::map<std::string, double> presets_;
};

}  // namespace dome
