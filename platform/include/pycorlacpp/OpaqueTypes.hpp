#pragma once
// Included first by every translation unit of a Python module that passes the layer's types: the
// quality-of-service list is the list object that pycorlacpp registers, never converted to and from
// a Python list (which pybind11/stl.h would otherwise do, differently in each unit).

#include <pybind11/pybind11.h>

#include "vantor/corla/qos/QoS.hpp"

PYBIND11_MAKE_OPAQUE(vantor::corla::qos::QoSList)
