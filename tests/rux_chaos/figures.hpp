#pragma once
// What the chaos tests share: their size (CHAOS_SCALE, tools/chaos.sh) and the figures they print.

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <string>

#include <gtest/gtest.h>

namespace chaos {

// How many times the default size a test runs at: CHAOS_SCALE, at least 1.
inline int scale() {
  const char* text = std::getenv("CHAOS_SCALE");
  return text == nullptr ? 1 : std::max(1, std::atoi(text));
}

// A measured figure: printed for tools/chaos.sh and kept in the test's report.
inline void figure(const std::string& name, double value) {
  std::cout << "FIGURE " << name << " " << value << std::endl;
  ::testing::Test::RecordProperty(name, std::to_string(value));
}

}  // namespace chaos
