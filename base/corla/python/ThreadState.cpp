// The interpreter's current thread state without its checks, for pybind11 (see cmake/Python.cmake):
// CPython 3.12 names it _PyThreadState_UncheckedGet, 3.13 PyThreadState_GetUnchecked. Looked up in
// the running interpreter, so that the module loads under either and its import can refuse a
// version it was not built for with a message that names both.

#include <Python.h>
#include <dlfcn.h>

extern "C" PyThreadState* corla_python_thread_state_unchecked(void) {
  using Get = PyThreadState* (*)();
  static const Get get = [] {
    void* found = dlsym(RTLD_DEFAULT, "_PyThreadState_UncheckedGet");
    if (!found) found = dlsym(RTLD_DEFAULT, "PyThreadState_GetUnchecked");
    return reinterpret_cast<Get>(found);
  }();
  return get ? get() : nullptr;
}
