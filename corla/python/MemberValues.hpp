#pragma once
// Values for the setters of record members. pybind11's own conversions are loose where a member
// cannot hold the value: a boolean member would take None, NaN or 2.5 (anything with a truth value),
// an integer member any number that int() truncates (Decimal("2.5"), Fraction(5, 2)). These refuse
// what is not the member's kind, so that the argument conversion fails (TypeError) and the member
// keeps its value.

#include <pybind11/pybind11.h>

#include <cstring>
#include <type_traits>

namespace vantor::corla::python {

template <class T>
struct MemberValue {
  T value{};
};

// A member setter whose boolean and integer values are checked as above; other kinds convert as
// pybind11 does (a double member takes an int or a float).
template <class R, class V>
auto memberSetter(void (R::*set)(V)) {
  using Value = std::decay_t<V>;
  if constexpr (std::is_integral_v<Value>) {
    return [set](R& self, MemberValue<Value> value) { (self.*set)(value.value); };
  } else {
    return [set](R& self, Value value) { (self.*set)(value); };
  }
}

}  // namespace vantor::corla::python

namespace pybind11::detail {

// True or False, a numpy boolean, or an integer that is 0 or 1.
template <>
struct type_caster<vantor::corla::python::MemberValue<bool>> {
  PYBIND11_TYPE_CASTER(vantor::corla::python::MemberValue<bool>, const_name("bool"));

  bool load(handle source, bool /*convert*/) {
    if (!source) return false;
    if (source.ptr() == Py_True || source.ptr() == Py_False) {
      value.value = source.ptr() == Py_True;
      return true;
    }
    const char* type = Py_TYPE(source.ptr())->tp_name;
    if (std::strcmp(type, "numpy.bool_") == 0 || std::strcmp(type, "numpy.bool") == 0) {
      const int truth = PyObject_IsTrue(source.ptr());
      if (truth < 0) {
        PyErr_Clear();
        return false;
      }
      value.value = truth != 0;
      return true;
    }
    if (PyFloat_Check(source.ptr()) || !PyIndex_Check(source.ptr())) return false;
    const object integer = reinterpret_steal<object>(PyNumber_Index(source.ptr()));
    if (!integer) {
      PyErr_Clear();
      return false;
    }
    const long number = PyLong_AsLong(integer.ptr());
    if (number == -1 && PyErr_Occurred()) {
      PyErr_Clear();
      return false;
    }
    if (number != 0 && number != 1) return false;
    value.value = number == 1;
    return true;
  }
};

// An integer in the member's range: an int (or what has __index__, as numpy integers), or another
// number whose value is whole (Decimal("3"), Fraction(6, 2)). A float is refused, as by pybind11.
template <class T>
struct type_caster<vantor::corla::python::MemberValue<T>, std::enable_if_t<std::is_integral_v<T>>> {
  PYBIND11_TYPE_CASTER(vantor::corla::python::MemberValue<T>, const_name("int"));

  bool load(handle source, bool /*convert*/) {
    if (!source || PyFloat_Check(source.ptr())) return false;
    object integer;
    if (PyIndex_Check(source.ptr())) {
      integer = reinterpret_steal<object>(PyNumber_Index(source.ptr()));
    } else if (PyNumber_Check(source.ptr())) {
      integer = reinterpret_steal<object>(PyNumber_Long(source.ptr()));  // truncates; whole values only below
      if (integer) {
        const int whole = PyObject_RichCompareBool(integer.ptr(), source.ptr(), Py_EQ);
        if (whole != 1) integer = object();
      }
    }
    if (!integer) {
      PyErr_Clear();
      return false;
    }
    make_caster<T> exact;
    if (!exact.load(integer, false)) return false;  // out of the member's range
    value.value = cast_op<T>(exact);
    return true;
  }
};

}  // namespace pybind11::detail
