#pragma once
// Time-outs from Python: a datetime.timedelta or a float of seconds, as whole milliseconds truncated
// toward zero. Anything else, and a value that no millisecond count can hold (inf, nan, beyond the
// range of int64 milliseconds), is refused by the argument conversion (TypeError).

#include <pybind11/pybind11.h>

#include <datetime.h>

#include <chrono>
#include <cmath>
#include <cstdint>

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
      // ((days * 86400 + seconds) * 10^6 + microseconds) / 1000, truncated toward zero, without the
      // microsecond total, which overflows 64 bits for the largest timedelta.
      const std::int64_t seconds = static_cast<std::int64_t>(PyDateTime_DELTA_GET_DAYS(source.ptr())) * 86400 +
                                   PyDateTime_DELTA_GET_SECONDS(source.ptr());
      const std::int64_t micros = PyDateTime_DELTA_GET_MICROSECONDS(source.ptr());  // 0 to 999999
      value.value = std::chrono::milliseconds(seconds * 1000 + (seconds >= 0 ? micros / 1000 : (micros + 999) / 1000));
      return true;
    }
    if (PyFloat_Check(source.ptr())) {
      const double millis = PyFloat_AsDouble(source.ptr()) * 1000.0;
      if (!std::isfinite(millis) || std::fabs(millis) >= 9.2e18) return false;
      value.value = std::chrono::milliseconds(static_cast<std::int64_t>(millis));  // truncates toward zero
      return true;
    }
    return false;
  }
};

}  // namespace pybind11::detail
