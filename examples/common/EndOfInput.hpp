#pragma once
// Every long-running part of the example runs until its standard input closes (Ctrl-D by hand): the
// script that starts it holds the other end, so no part outlives the script, however that ends.

#include <poll.h>
#include <unistd.h>

#include <chrono>

namespace example {

// Waits up to `timeout` for the standard input to close and tells whether it did; lines that
// arrive instead are read and ignored.
inline bool inputClosedWithin(std::chrono::milliseconds timeout) {
  pollfd input{STDIN_FILENO, POLLIN, 0};
  if (::poll(&input, 1, static_cast<int>(timeout.count())) <= 0) return false;
  char ignored[256];
  return ::read(STDIN_FILENO, ignored, sizeof ignored) <= 0;
}

}  // namespace example
