#include "corla/python/Gil.hpp"

#include "corla/python/Waits.hpp"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace vantor::corla::python {

namespace {

struct ExitGate {
  std::mutex mutex;
  std::condition_variable drained;
  bool closed = false;
  int inside = 0;                      // admitted calls not yet finished
  int working = 0;                     // calls under way without the interpreter lock
  unsigned long finalizingThread = 0;  // the thread that closed the gate
};

ExitGate& gate() {
  static ExitGate* instance = new ExitGate;  // never destroyed: library threads may outlive statics
  return *instance;
}

// Runs from the interpreter's atexit callbacks, before it finalises, with the interpreter lock.
void closeExitGate() {
  ExitGate& g = gate();
  std::unique_lock<std::mutex> lock(g.mutex);
  g.closed = true;
  g.finalizingThread = PyThread_get_thread_ident();
  if (g.inside == 0 && g.working == 0) return;
  // Admitted calls may be waiting for the interpreter lock: let them have it. Calls under way
  // without it get a moment to end and park; one that waits longer is left waiting.
  lock.unlock();
  PyThreadState* state = PyEval_SaveThread();
  lock.lock();
  g.drained.wait_for(lock, std::chrono::seconds(1), [&g] { return g.working == 0; });
  g.drained.wait(lock, [&g] { return g.inside == 0; });
  lock.unlock();
  PyEval_RestoreThread(state);
}

}  // namespace

PyThreadState* releaseGil() {
  ExitGate& g = gate();
  {
    std::lock_guard<std::mutex> lock(g.mutex);
    ++g.working;
  }
  return PyEval_SaveThread();
}

void restoreGil(PyThreadState* state) {
  ExitGate& g = gate();
  {
    std::unique_lock<std::mutex> lock(g.mutex);
    if (--g.working == 0) g.drained.notify_all();
    if (g.closed && g.finalizingThread != PyThread_get_thread_ident()) {
      lock.unlock();
      for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
    }
    ++g.inside;  // the gate waits for this thread to have the lock before the interpreter finalises
  }
  PyEval_RestoreThread(state);
  std::lock_guard<std::mutex> lock(g.mutex);
  if (--g.inside == 0) g.drained.notify_all();
}

bool exitGateClosed() {
  ExitGate& g = gate();
  std::lock_guard<std::mutex> lock(g.mutex);
  return g.closed;
}

namespace {
unsigned long mainThread = 0;
}  // namespace

void installExitGate() {
  mainThread = py::module_::import("threading").attr("main_thread")().attr("ident").cast<unsigned long>();
  py::module_::import("atexit").attr("register")(py::cpp_function(&closeExitGate));
}

bool receivesSignals() { return PyThread_get_thread_ident() == mainThread; }

void runSignalHandlers() {
  if (PyErr_CheckSignals() != 0) throw py::error_already_set();
}

CallbackTicket::CallbackTicket() {
  ExitGate& g = gate();
  std::lock_guard<std::mutex> lock(g.mutex);
  admitted_ = !g.closed && Py_IsInitialized();
  if (admitted_) ++g.inside;
}

CallbackTicket::~CallbackTicket() {
  if (!admitted_) return;
  ExitGate& g = gate();
  std::lock_guard<std::mutex> lock(g.mutex);
  if (--g.inside == 0) g.drained.notify_all();
}

void reportCallbackError(const char* where, py::error_already_set& error) { error.discard_as_unraisable(where); }

void reportCallbackError(const char* where, const std::exception& error) {
  PyErr_SetString(PyExc_RuntimeError, error.what());
  PyErr_WriteUnraisable(py::str(where).ptr());
}

PythonCallable::PythonCallable(py::function function) : function_(function.release().ptr()) {}

void dropReference(PyObject* object) {
  if (!object) return;
  if (Py_IsInitialized() && PyGILState_Check()) {
    Py_DECREF(object);
    return;
  }
  CallbackTicket ticket;
  if (!ticket.admitted()) return;  // the interpreter is going: leave the reference to it
  py::gil_scoped_acquire gil;
  Py_DECREF(object);
}

namespace {
thread_local PollScope* innermostPoll = nullptr;
}  // namespace

PollScope::PollScope() : outer_(innermostPoll) { innermostPoll = this; }

PollScope::~PollScope() { innermostPoll = outer_; }

PollScope* PollScope::current() { return innermostPoll; }

void PollScope::raiseInterruption() {
  if (!interruption_) return;
  py::error_already_set interruption = std::move(*interruption_);
  interruption_.reset();
  throw interruption;
}

PythonCallable::~PythonCallable() { dropReference(function_); }

}  // namespace vantor::corla::python
