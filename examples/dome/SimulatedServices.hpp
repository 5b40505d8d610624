/*
 * Holds five independent simulations that share one pattern: a command changes a small state under
 * the object's own mutex and replies at once, and fill() reads that state under the same mutex.
 * Nothing links them, so switching the main power leaves the cabinet and the lamps as they were.
 * Temperatures are not stepped by a timer but computed from the elapsed time whenever the status
 * is filled.
 */
#pragma once
// The dome's smaller services: the lamps, the main power, the control cabinet, the temperature
// control and the louvers.

#include <cstdint>
#include <set>
#include <string>

#include "Equipment.hpp"
#include "Motion.hpp"
#include "kupolix/CpCmds.hpp"
#include "kupolix/CpSv.hpp"
#include "kupolix/LmCmds.hpp"
#include "kupolix/LmSv.hpp"
#include "kupolix/PsCmds.hpp"
#include "kupolix/PsSv.hpp"
#include "kupolix/ThCmds.hpp"
#include "kupolix/ThSv.hpp"
#include "kupolix/WfCmds.hpp"
#include "kupolix/WfSv.hpp"

namespace dome {

class SimulatedLamps : public kupolix::LmCmds, private Equipment {
 public:
  std::string TurnLamp00On() override {
    std::lock_guard<std::mutex> lock(mutex_);
    lamp00On_ = true;
    return answer("Lamp 00 on");
  }

  void fill(kupolix::LmSv& status) const {
    std::lock_guard<std::mutex> lock(mutex_);
    // No command here clears the flag, so OFF is reported only until the first TurnLamp00On.
    fillCommon(*status.getCommon(), lamp00On_ ? "ON" : "OFF");
    status.setLamp_00_status(lamp00On_ ? 1 : 0);
  }

 private:
  bool lamp00On_ = false;
};

class SimulatedPower : public kupolix::PsCmds, private Equipment {
 public:
  std::string PowerOn() override { return switchTo(true); }
  std::string PowerOff() override { return switchTo(false); }

  void fill(kupolix::PsSv& status) const {
    std::lock_guard<std::mutex> lock(mutex_);
    fillCommon(*status.getCommon(), on_ ? "ON" : "OFF");
    status.setPower_status(on_);
  }

 private:
  // Repeating a command is harmless: the flag keeps its value and the client gets the same reply.
  std::string switchTo(bool on) {
    std::lock_guard<std::mutex> lock(mutex_);
    on_ = on;
    return answer(on ? "Power on" : "Power off");
  }

  bool on_ = false;
};

// The control cabinet: powered or not, and a temperature that rises while it is powered.
class SimulatedCabinet : public kupolix::CpCmds, private Equipment {
 public:
  std::string PowerOn() override { return switchTo(true); }
  std::string PowerOff() override { return switchTo(false); }

  void fill(kupolix::CpSv& status) const {
    std::lock_guard<std::mutex> lock(mutex_);
    fillCommon(*status.getCommon(), on_ ? "ON" : "OFF");
    status.setTemperature(temperature_.position());
  }

 private:
  std::string switchTo(bool on) {
    std::lock_guard<std::mutex> lock(mutex_);
    on_ = on;
    // Starts from the present temperature, not from an end point. Warming from 15 to 25 at 0.5
    // degrees a second takes 20 seconds; switched off at 20, the cabinet is back at 15 after 10.
    // The ON or OFF text changes at once.
    temperature_.moveTo(on ? kWarm : kAmbient);
    return answer(on ? "Cabinet powered" : "Cabinet off");
  }

  static constexpr double kAmbient = 15;
  static constexpr double kWarm = 25;
  bool on_ = false;
  Motion temperature_{0.5, kAmbient};
};

// The temperature control of the dome's air: it approaches the set temperature at 1 degree a second.
class SimulatedThermal : public kupolix::ThCmds, private Equipment {
 public:
  std::string SetTemperature(double temperature) override {
    std::lock_guard<std::mutex> lock(mutex_);
    // Written as a negated range so that NaN is refused as well, since every ordered comparison
    // with NaN is false. Both limits are accepted.
    if (!(temperature >= -20 && temperature <= 30)) refuse("Temperature outside -20 .. 30 degrees Celsius");
    air_.moveTo(temperature);
    return answer("Temperature set");
  }

  void fill(kupolix::ThSv& status) const {
    std::lock_guard<std::mutex> lock(mutex_);
    fillCommon(*status.getCommon(), air_.moving() ? "ADJUSTING" : "STEADY");
    status.setTemperature(air_.position());
  }

 private:
  Motion air_{1, 15};
};

// The louvers of the dome's wall, numbered 1 to 12.
class SimulatedLouvers : public kupolix::WfCmds, private Equipment {
 public:
  std::string OpenLouver(std::uint32_t id) override {
    std::lock_guard<std::mutex> lock(mutex_);
    check(id);
    // A set ignores duplicates: opening louver 3 twice leaves one entry, and fill() reports "1
    // open". Closing a louver that is not open changes nothing and is answered normally.
    open_.insert(id);
    return answer("Louver " + std::to_string(id) + " open");
  }
  std::string CloseLouver(std::uint32_t id) override {
    std::lock_guard<std::mutex> lock(mutex_);
    check(id);
    open_.erase(id);
    return answer("Louver " + std::to_string(id) + " closed");
  }

  void fill(kupolix::WfSv& status) const {
    std::lock_guard<std::mutex> lock(mutex_);
    fillCommon(*status.getCommon(), std::to_string(open_.size()) + " open");
    status.setDegraded(false);
  }

 private:
  // Has to run before the set is changed, because fill() counts the entries without looking at
  // their numbers.
  static void check(std::uint32_t id) {
    if (id < 1 || id > 12) refuse("No louver " + std::to_string(id) + ": they are numbered 1 to 12");
  }

  std::set<std::uint32_t> open_;
};

}  // namespace dome
