#pragma once
// Ending a thread that an object owns, also when the object is destroyed by that very thread's work
// (a callback releasing the last share of its owner), where the thread cannot join itself.

#include <thread>

namespace vantor::corla::util {

// Joins `thread` if joinable. Called on that thread itself, hands it over instead: a thread of the
// library joins it once it has returned, and the process's exit waits for it before the static
// objects it may still use (loggers among them) are destroyed, so no owner's thread runs on into
// the process's teardown.
void endThread(std::thread& thread);

// Makes the reaper that endThread hands threads over to, if not made yet. A static object made
// afterwards is destroyed before it: threads that its destructor hands over at exit are joined.
void prepareThreadEnd();

}  // namespace vantor::corla::util
