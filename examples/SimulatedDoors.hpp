/*
 * Answers door commands by checking interlocks and recording targets; no thread moves anything,
 * since each leaf works out its position from the clock when asked. One mutex guards the leaves
 * and the flags. The doors start closed, coupled, sealed and latched, so a first opening needs
 * DeflateSeal and OpenLockPins before it, in either order.
 */
#pragma once
// A simulated door system of the dome: a synchronous implementation of the door commands whose
// doors move at a fixed rate from the moment they are commanded.

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>

#include "kravif/KravException.hpp"
#include "kupolix/DsdCmds.hpp"

namespace dome {

class SimulatedDoors : public kupolix::DsdCmds {
 public:
  using Clock = std::chrono::steady_clock;

  struct Status {
    unsigned leftPercentOpen;
    unsigned rightPercentOpen;
    bool moving;
    bool sealed;
    bool latched;
    std::string mode;
  };

  std::string DoorOpMode(kupolix::DoorOpMode mode) override {
    std::lock_guard<std::mutex> lock(mutex_);
    // Any mode other than Coupled counts as individual. Leaves already moving keep their targets.
    coupled_ = mode == kupolix::Coupled;
    return coupled_ ? "Coupled" : "Individual";
  }
  std::string OpenDoors(kupolix::DoorSelection selection) override { return move(selection, 100); }
  std::string CloseDoors(kupolix::DoorSelection selection) override { return move(selection, 0); }
  std::string StopDoors() override {
    std::lock_guard<std::mutex> lock(mutex_);
    left_.stop();
    right_.stop();
    return "Stopped";
  }
  std::string InflateSeal() override {
    std::lock_guard<std::mutex> lock(mutex_);
    // One leaf reading 1 percent is enough to refuse, whether it is moving or stopped.
    if (left_.position() > 0 || right_.position() > 0) throw kravif::KravException("Doors are not closed");
    sealed_ = true;
    return "Seal inflated";
  }
  std::string DeflateSeal() override {
    std::lock_guard<std::mutex> lock(mutex_);
    sealed_ = false;
    return "Seal deflated";
  }
  std::string StopLockPins() override { return "Lock pins stopped"; }
  std::string OpenLockPins() override {
    std::lock_guard<std::mutex> lock(mutex_);
    latched_ = false;
    return "Lock pins open";
  }
  std::string CloseLockPins() override {
    std::lock_guard<std::mutex> lock(mutex_);
    latched_ = true;
    return "Lock pins closed";
  }
  std::string ParkDoors() override { return move(kupolix::Both, 0); }

  Status status() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return {left_.position(), right_.position(), left_.moving() || right_.moving(), sealed_, latched_,
            coupled_ ? "Coupled" : "Individual"};
  }

 private:
  // A door leaf moving linearly from where it stood towards its target.
  struct Leaf {
    double from = 0, target = 0;
    Clock::time_point start = Clock::now();
    static constexpr double kPercentPerSecond = 100.0;

    // Travel is capped at the distance to the target, so the leaf halts there. From 80 towards 0,
    // 0.3 s gives 80 - 30 = 50, and from 0.8 s on it stays 0. Adding 0.5 makes the cast round to
    // the nearest percent.
    unsigned position() const {
      double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
      double travelled = std::min(std::abs(target - from), elapsed * kPercentPerSecond);
      return static_cast<unsigned>(from + (target > from ? travelled : -travelled) + 0.5);
    }
    bool moving() const { return position() != static_cast<unsigned>(target); }
    void moveTo(double percent) {
      // Must come before target and start change, because position() is computed from all three; a
      // command in mid-travel then continues from where the leaf stands.
      from = position();
      target = percent;
      start = Clock::now();
    }
    void stop() { moveTo(position()); }
  };

  std::string move(kupolix::DoorSelection selection, double target) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Both interlocks are checked before either leaf is touched, so a refused command changes
    // nothing.
    if (sealed_) throw kravif::KravException("Doors are sealed: deflate the seal first");
    if (latched_) throw kravif::KravException("Doors are latched: open the lock pins first");
    // Coupled leaves move together whatever the selection. Uncoupled, Left leaves the right leaf
    // alone, Right leaves the left one alone, and another selection moves both.
    if (selection != kupolix::Right || coupled_) left_.moveTo(target);
    if (selection != kupolix::Left || coupled_) right_.moveTo(target);
    return target > 0 ? "Opening" : "Closing";
  }

  mutable std::mutex mutex_;
  Leaf left_, right_;
  bool coupled_ = true;
  bool sealed_ = true;
  bool latched_ = true;
};

}  // namespace dome
