#pragma once
// Time-outs from Python: a datetime.timedelta or a float of seconds, as whole milliseconds truncated
// toward zero. Anything else, and a value that no millisecond count can hold (inf, nan, beyond the
// range of int64 milliseconds), is refused by the argument conversion (TypeError).

#include <pybind11/pybind11.h>

#include <datetime.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>

namespace vantor::corla::python {

struct Timeout {
  std::chrono::milliseconds value{0};
};

}  // namespace vantor::corla::python

namespace pybind11::detail {

template <>
struct type_caster<vantor::corla::python::Timeout> {
  PYBIND11_TYPE_CASTER(vantor::corla::python::Timeout, const_name("datetime.timedelta | float"));

  bool load(handle source, bool /*convert*/) {
    if (!source) return false;
    if (!PyDateTimeAPI) {
      PyDateTime_IMPORT;
      if (!PyDateTimeAPI) throw error_already_set();
    }
    if (PyDelta_Check(source.ptr())) {
      // Exact in 128 bits: timedelta.max in microseconds does not fit 64.
      const __int128 micros = (static_cast<__int128>(PyDateTime_DELTA_GET_DAYS(source.ptr())) * 86400 +
                               PyDateTime_DELTA_GET_SECONDS(source.ptr())) * 1000000 +
                              PyDateTime_DELTA_GET_MICROSECONDS(source.ptr());
      return set(micros / 1000);  // C++ division truncates toward zero
    }
    if (PyFloat_Check(source.ptr())) {
      const double millis = PyFloat_AsDouble(source.ptr()) * 1000.0;
      if (!std::isfinite(millis) || std::fabs(millis) >= 9.2e18) return false;
      return set(static_cast<__int128>(millis));  // truncates toward zero
    }
    return false;
  }

 private:
  bool set(__int128 millis) {
    if (millis > std::numeric_limits<std::int64_t>::max() || millis < std::numeric_limits<std::int64_t>::min()) {
      return false;
    }
    value.value = std::chrono::milliseconds(static_cast<std::int64_t>(millis));
    return true;
  }
};

}  // namespace pybind11::detail
