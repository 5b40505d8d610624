#pragma once
// Waits in the layer from Python (poll, readDataEvents, readMostRecent), without the interpreter
// lock. Ctrl-C reaches Python only on the interpreter's main thread and only while it runs Python:
// there a long wait is made of slices of at most kSignalCheckPeriod, between which the interpreter's
// signal handlers run, so that a KeyboardInterrupt ends the wait within that period.

#include <algorithm>
#include <chrono>

#include "corla/python/Gil.hpp"

namespace vantor::corla::python {

constexpr std::chrono::milliseconds kSignalCheckPeriod{50};

// Whether signal handlers run on this thread (the interpreter's main thread).
bool receivesSignals();

// With the interpreter lock: runs the signal handlers that are due and throws what they raise.
void runSignalHandlers();

// Calls `wait(time)` without the interpreter lock for the whole time-out, or on the main thread for
// slices of it, and `done()` with the lock after each call: the wait ends when `done()` answers true
// or the time is over. A time-out within one period, or a negative one (the layer refuses it), is
// passed on unchanged.
template <class Wait, class Done>
void waitInSlices(std::chrono::milliseconds timeout, Wait&& wait, Done&& done) {
  using std::chrono::milliseconds;
  using std::chrono::steady_clock;
  if (timeout <= kSignalCheckPeriod || !receivesSignals()) {
    released([&] { wait(timeout); });
    done();
    return;
  }
  constexpr milliseconds century = std::chrono::hours(24 * 365 * 100);
  const auto end = steady_clock::now() + std::min(timeout, century);
  for (milliseconds left = timeout; left.count() > 0;
       left = std::chrono::duration_cast<milliseconds>(end - steady_clock::now())) {
    released([&] { wait(std::min(left, kSignalCheckPeriod)); });
    if (done()) return;
    runSignalHandlers();
  }
}

}  // namespace vantor::corla::python
