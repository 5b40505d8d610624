/*
 * Models each door leaf as a position driven by the clock, beside flags for the seal, the lock
 * pins and the coupling of the leaves. Commands change this state and reply at once; fill() later
 * works out how far the leaves have travelled. From the initial state a client has to deflate the
 * seal and open the lock pins, in either order, before a leaf will move. One mutex covers the
 * leaves and the flags.
 */
#pragma once
// The dome's doors: two leaves that open at 50 % a second, held shut by a seal and by lock pins
// that must be released first.

#include <cmath>
#include <string>

#include "Equipment.hpp"
#include "Motion.hpp"
#include "kupolix/DsdCmds.hpp"
#include "kupolix/DsdSv.hpp"

namespace dome {

class SimulatedDoors : public kupolix::DsdCmds, private Equipment {
 public:
  std::string DoorOpMode(kupolix::DoorOpMode mode) override {
    std::lock_guard<std::mutex> lock(mutex_);
    coupled_ = mode == kupolix::Coupled;
    return answer(coupled_ ? "Coupled" : "Individual");
  }
  // The lock is left to move(): std::mutex is not recursive, so these wrappers must not hold it
  // themselves.
  std::string OpenDoors(kupolix::DoorSelection selection) override { return move(selection, 100); }
  std::string CloseDoors(kupolix::DoorSelection selection) override { return move(selection, 0); }
  std::string StopDoors() override {
    std::lock_guard<std::mutex> lock(mutex_);
    left_.stop();
    right_.stop();
    return answer("Stopped");
  }
  std::string InflateSeal() override {
    std::lock_guard<std::mutex> lock(mutex_);
    // Tests the exact position, not the rounded one that fill() reports: at 0.3 % the status reads
    // 0, yet the seal is refused.
    if (left_.position() > 0 || right_.position() > 0) refuse("Doors are not closed");
    sealed_ = true;
    return answer("Seal inflated");
  }
  std::string DeflateSeal() override {
    std::lock_guard<std::mutex> lock(mutex_);
    sealed_ = false;
    return answer("Seal deflated");
  }
  std::string StopLockPins() override { return answer("Lock pins stopped"); }
  std::string OpenLockPins() override {
    std::lock_guard<std::mutex> lock(mutex_);
    latched_ = false;
    return answer("Lock pins open");
  }
  std::string CloseLockPins() override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (left_.position() > 0 || right_.position() > 0) refuse("Doors are not closed");
    latched_ = true;
    return answer("Lock pins closed");
  }
  std::string ParkDoors() override { return move(kupolix::Both, 0); }

  void fill(kupolix::DsdSv& status) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto left = static_cast<unsigned>(std::lround(left_.position()));
    const auto right = static_cast<unsigned>(std::lround(right_.position()));
    const bool moving = left_.moving() || right_.moving();
    const bool open = left == 100 && right == 100;
    const bool closed = left == 0 && right == 0;
    const std::string state = moving ? "MOVING" : open ? "OPEN" : closed ? "CLOSED" : "PARTLY OPEN";
    fillCommon(*status.getCommon(), state);
    status.setState(state);
    status.setLeft_door_percent_open(left);
    status.setRight_door_percent_open(right);
    status.setDoors_open(open);
    status.setDoors_moving(moving);
    status.setDoors_closed(closed);
    status.setDoors_sealed(sealed_);
    status.setDoors_latched(latched_);
    status.setIs_degraded(false);
    status.setDoor_op_mode(coupled_ ? "Coupled" : "Individual");
    status.setSeal_status(sealed_ ? "INFLATED" : "DEFLATED");
    status.setLatch_state(latched_ ? "LATCHED" : "FREE");
    status.setLocal_mode(false);
    // A leaf at 0.4 % already rounds to 0, so closed can be true during the last bit of travel;
    // parked waits until both leaves stand still.
    status.setIs_parked(closed && !moving);
  }

 private:
  std::string move(kupolix::DoorSelection selection, double target) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (sealed_) refuse("Doors are sealed: deflate the seal first");
    if (latched_) refuse("Doors are latched: open the lock pins first");
    // While coupled, both leaves move whatever the selection. In individual mode Left fails only
    // the second test, so the right leaf keeps its course; Both passes the two tests.
    if (selection != kupolix::Right || coupled_) left_.moveTo(target);
    if (selection != kupolix::Left || coupled_) right_.moveTo(target);
    return answer(target > 0 ? "Opening" : "Closing");
  }

  // Full travel from 0 to 100 takes 2 seconds; a command given halfway starts from the present
  // position and needs 1.
  static constexpr double kPercentPerSecond = 50;
  Motion left_{kPercentPerSecond, 0};
  Motion right_{kPercentPerSecond, 0};
  bool coupled_ = true;
  bool sealed_ = true;
  bool latched_ = true;
};

}  // namespace dome
