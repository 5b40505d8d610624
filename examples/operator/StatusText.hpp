#pragma once
// What the operator prints of each status record: what a person at the console would look at.
// Values that change in every sample while something moves (positions, temperatures while they
// settle) are left out until it stands still, so that a line is printed only when something new
// is to be seen.

#include <cmath>
#include <iomanip>
#include <sstream>
#include <string>

#include "kupolix/Kupolix.hpp"

namespace dome_operator {

inline std::string fixed(double value, const char* unit) {
  std::ostringstream text;
  text << std::fixed << std::setprecision(1) << value << unit;
  return text.str();
}

inline double degrees(double radians) { return radians * 180 / M_PI; }

inline std::string describe(const kupolix::AzrotSv& s) {
  std::string text = s.getState();
  text += s.getMoving() ? " towards " + fixed(degrees(s.getTarget_position_rad()), " deg")
                        : " at " + fixed(degrees(s.getActual_position_rad()), " deg");
  if (s.getIn_position()) text += ", in position";
  return text + (s.getSeal_inflated() ? ", sealing inflated" : ", sealing deflated");
}

inline std::string describe(const kupolix::DsdSv& s) {
  if (s.getDoors_moving()) return "MOVING";
  return s.getState() + ", left " + std::to_string(s.getLeft_door_percent_open()) + "% right " +
         std::to_string(s.getRight_door_percent_open()) + "%, seal " + s.getSeal_status() + ", lock pins " +
         s.getLatch_state();
}

inline std::string describe(const kupolix::LmSv& s) { return s.getLamp_00_status() ? "lamp 00 on" : "lamp 00 off"; }

inline std::string describe(const kupolix::PsSv& s) { return s.getPower_status() ? "power on" : "power off"; }

inline std::string describe(const kupolix::CpSv& s) { return "cabinet " + s.getCommon()->getDisplay_value(); }

inline std::string describe(const kupolix::ThSv& s) {
  const std::string state = s.getCommon()->getDisplay_value();
  return state == "STEADY" ? state + " at " + fixed(s.getTemperature(), " C") : state;
}

inline std::string describe(const kupolix::WfSv& s) { return "louvers " + s.getCommon()->getDisplay_value(); }

inline std::string describe(const kupolix::WsSv& s) {
  if (s.getTracking()) return "TRACKING " + s.getTracking_target();
  return s.getMoving() ? "MOVING" : "STANDING";
}

}  // namespace dome_operator
