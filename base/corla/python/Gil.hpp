#pragma once
// The interpreter-lock rules of the Python modules.
//
// Library threads deliver samples to Python while holding a subscriber lock and then wait for the
// interpreter lock; a Python thread that held the interpreter lock while waiting for that subscriber
// lock (creating an entity, subscribing, closing, destroying) would deadlock with them. So every call
// that may take such a lock or wait lets the interpreter lock go first, and objects shared with the
// layer are destroyed without it.
//
// At interpreter exit a thread that takes the interpreter lock is ended by the interpreter
// (pthread_exit), which aborts the process when the unwind meets a frame that handles an exception
// or may not throw. Two rules keep that from happening:
// - the exit gate closes before the interpreter starts finalising: calls already admitted finish,
//   later ones are skipped, and a thread that would take the lock back after that parks instead;
//   the gate waits a moment for calls under way without the lock to end (and park), so that none
//   of them still runs, and logs, while the process destroys its static objects;
// - a call that let the lock go takes it back only once the call has ended, never while an
//   exception of it unwinds (released() carries the exception past the retake).

#include <pybind11/pybind11.h>

#include <cxxabi.h>

#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace vantor::corla::python {

namespace py = pybind11;

// Lets the interpreter lock go for a call into the layer (PyEval_SaveThread()).
PyThreadState* releaseGil();
// Takes the interpreter lock back after releaseGil(). Once the exit gate has closed, a thread other
// than the one that finalises parks for good instead: the interpreter abandons it anyway.
void restoreGil(PyThreadState* state);

// Runs `work` and hands back its exception instead of throwing it; a thread's forced unwind passes.
template <class Work>
std::exception_ptr caught(Work&& work) {
  try {
    work();
  } catch (abi::__forced_unwind&) {
    throw;
  } catch (...) {
    return std::current_exception();
  }
  return nullptr;
}

// Runs `work` without the interpreter lock and returns its result; an exception of `work` is thrown
// again once the lock is back.
template <class Work>
std::invoke_result_t<Work&> released(Work&& work) {
  using Result = std::invoke_result_t<Work&>;
  PyThreadState* state = releaseGil();
  if constexpr (std::is_void_v<Result>) {
    const std::exception_ptr failure = caught(work);
    restoreGil(state);
    if (failure) std::rethrow_exception(failure);
  } else {
    std::optional<Result> result;
    const std::exception_ptr failure = caught([&] { result.emplace(work()); });
    restoreGil(state);
    if (failure) std::rethrow_exception(failure);
    return std::move(*result);
  }
}

// True once the exit gate has closed (below): no library thread waits for the interpreter lock any
// more, so there is nothing to let it go for.
bool exitGateClosed();

// Runs `work` without the interpreter lock when the calling thread holds it.
template <class Work>
void withoutGil(Work&& work) {
  if (Py_IsInitialized() && PyGILState_Check() && !exitGateClosed()) {
    released(std::forward<Work>(work));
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

// Drops a reference from any thread: with the interpreter lock, or not at all once the interpreter
// is past its exit gate.
void dropReference(PyObject* object);

// Reports an exception of Python code called back from the layer through sys.unraisablehook
// (printed to standard error by default); it goes no further, so no library thread sees it.
void reportCallbackError(const char* where, py::error_already_set& error);
void reportCallbackError(const char* where, const std::exception& error);

// A poll under way on this thread. A KeyboardInterrupt raised by one of its callbacks ends it: the
// callbacks after it are not called, and the poll raises the interrupt once the layer returns.
class PollScope {
 public:
  PollScope();
  ~PollScope();
  PollScope(const PollScope&) = delete;
  PollScope& operator=(const PollScope&) = delete;

  static PollScope* current();  // the innermost poll of this thread, or none
  bool interrupted() const { return interruption_.has_value(); }
  void interrupt(const py::error_already_set& error) { interruption_.emplace(error); }
  // With the interpreter lock: raises the interrupt that a callback left, if any.
  void raiseInterruption();

 private:
  std::optional<py::error_already_set> interruption_;
  PollScope* outer_;
};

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
    PollScope* poll = PollScope::current();
    if (poll && poll->interrupted()) return;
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
      if (poll && error.matches(PyExc_KeyboardInterrupt)) {
        poll->interrupt(error);
      } else {
        reportCallbackError(where, error);
      }
    } catch (const std::exception& error) {
      reportCallbackError(where, error);
    }
  }

 private:
  PyObject* function_;
};

}  // namespace vantor::corla::python
