#pragma once
// The interpreter-lock rules of the Python modules.
//
// Library threads deliver samples to Python while holding a subscriber lock and then wait for the
// interpreter lock; a Python thread that held the interpreter lock while waiting for that subscriber
// lock (subscribing, closing, destroying) would deadlock with them. So every call that may take a
// subscriber lock or wait lets the interpreter lock go first, and objects shared with the layer are
// destroyed without it.
//
// At interpreter exit a thread that waits for the interpreter lock is ended by the interpreter
// (pthread_exit), which aborts the process when it unwinds through a catch-all of a library thread.
// The exit gate closes before the interpreter starts finalising: calls already admitted finish, later
// ones are skipped, so no library thread waits for the lock once finalisation begins.

#include <pybind11/pybind11.h>

#include <exception>
#include <memory>
#include <utility>

namespace vantor::corla::python {

namespace py = pybind11;

// Lets the interpreter lock go for a scope. Once the interpreter is exiting, a thread other than the
// one that finalises would be ended by taking the lock back (pthread_exit, whose unwind aborts the
// process when it meets a frame that may not throw): such a thread, a daemon thread of the
// application, stays parked instead, as the interpreter abandons it anyway.
class GilRelease {
 public:
  GilRelease() : state_(PyEval_SaveThread()) {}
  ~GilRelease() noexcept(false);
  GilRelease(const GilRelease&) = delete;
  GilRelease& operator=(const GilRelease&) = delete;

 private:
  PyThreadState* state_;
};

// True once the exit gate has closed (below): no library thread waits for the interpreter lock any
// more, so there is nothing to let it go for.
bool exitGateClosed();

// Runs `work` without the interpreter lock when the calling thread holds it.
template <class Work>
void withoutGil(Work&& work) {
  if (Py_IsInitialized() && PyGILState_Check() && !exitGateClosed()) {
    GilRelease release;
    std::forward<Work>(work)();
  } else {
    std::forward<Work>(work)();
  }
}

// Deleter of the objects that Python alone owns (publishers, most-recent-value subscribers):
// destruction may wait for the transport.
struct ReleaseGilDelete {
  template <class T>
  void operator()(T* object) const {
    withoutGil([object] { delete object; });
  }
};

// A handle on an object shared with the layer whose last release, when Python drops it, happens
// without the interpreter lock.
template <class T>
std::shared_ptr<T> releasedWithoutGil(std::shared_ptr<T> shared) {
  if (!shared) return shared;
  T* raw = shared.get();
  return std::shared_ptr<T>(raw, [kept = std::move(shared)](T*) mutable { withoutGil([&kept] { kept.reset(); }); });
}

template <class T>
std::shared_ptr<T> releasedWithoutGil(std::unique_ptr<T> owned) {
  return std::shared_ptr<T>(owned.release(), ReleaseGilDelete{});
}

// The exit gate (see above). Installed once per module, at import.
void installExitGate();

class CallbackTicket {
 public:
  CallbackTicket();  // admitted unless the gate has closed
  ~CallbackTicket();
  CallbackTicket(const CallbackTicket&) = delete;
  CallbackTicket& operator=(const CallbackTicket&) = delete;
  bool admitted() const { return admitted_; }

 private:
  bool admitted_;
};

// Reports an exception of Python code called back from the layer through sys.unraisablehook
// (printed to standard error by default); it goes no further, so no library thread sees it.
void reportCallbackError(const char* where, py::error_already_set& error);
void reportCallbackError(const char* where, const std::exception& error);

// A Python callable held by a native callback. Copies share it; the last one drops the reference
// with the interpreter lock, or leaks it once the interpreter is past its exit gate.
class PythonCallable {
 public:
  explicit PythonCallable(py::function function);  // with the interpreter lock
  ~PythonCallable();
  PythonCallable(const PythonCallable&) = delete;
  PythonCallable& operator=(const PythonCallable&) = delete;

  // Calls `body(callable)` with the interpreter lock, from any thread; a failure is reported.
  template <class Body>
  void call(const char* where, Body&& body) const {
    CallbackTicket ticket;
    if (!ticket.admitted()) return;
    const bool newThread = PyGILState_GetThisThreadState() == nullptr;
    py::gil_scoped_acquire gil;
    // A library thread keeps the thread state made for its first call: making and freeing one per
    // call (a frame stack mapped and unmapped each time) costs far more than the call itself.
    if (newThread) gil.inc_ref();
    try {
      std::forward<Body>(body)(py::handle(function_));
    } catch (py::error_already_set& error) {
      reportCallbackError(where, error);
    } catch (const std::exception& error) {
      reportCallbackError(where, error);
    }
  }

 private:
  PyObject* function_;
};

}  // namespace vantor::corla::python
