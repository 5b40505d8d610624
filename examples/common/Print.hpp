#pragma once
// Whole lines to the standard output from any thread: subscription callbacks run on the
// transports' threads.

#include <iostream>
#include <mutex>
#include <string>

namespace example {

inline void printLine(const std::string& line) {
  static std::mutex output;
  std::lock_guard<std::mutex> lock(output);
  std::cout << line << std::endl;
}

}  // namespace example
