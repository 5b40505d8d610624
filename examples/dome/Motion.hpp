#pragma once
// A position of simulated equipment (degrees, percent) that moves at a fixed rate from where it
// stood towards its target from the moment it is commanded. Its owner guards it.

#include <algorithm>
#include <chrono>
#include <cmath>

namespace dome {

class Motion {
 public:
  using Clock = std::chrono::steady_clock;

  Motion(double unitsPerSecond, double position) : rate_(unitsPerSecond), from_(position), target_(position) {}

  double position() const {
    const double elapsed = std::chrono::duration<double>(Clock::now() - start_).count();
    const double travelled = std::min(std::abs(target_ - from_), elapsed * rate_);
    return target_ > from_ ? from_ + travelled : from_ - travelled;
  }
  double target() const { return target_; }
  bool moving() const { return position() != target_; }

  void moveTo(double target) {
    from_ = position();
    target_ = target;
    start_ = Clock::now();
  }
  void stop() { moveTo(position()); }

 private:
  double rate_;
  double from_;
  double target_;
  Clock::time_point start_ = Clock::now();
};

}  // namespace dome
