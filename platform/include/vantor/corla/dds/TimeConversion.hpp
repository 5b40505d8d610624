#pragma once
// Conversions between the standard library's time and the DDS library's.

#include <chrono>

#include "corla/dds/compat/Types.hpp"

namespace vantor::corla::dds::detail {

using SysTime = std::chrono::time_point<std::chrono::system_clock, std::chrono::nanoseconds>;

// A DDS duration (whole seconds rounded down, nanoseconds 0 .. 999999999), as for deadline
// periods and wait-set time-outs. A duration whose seconds do not fit in 32 bits is refused with
// CorlaException.
compat::dds::Duration_t ToDdsDurationT(std::chrono::nanoseconds duration);

// A time of the wire (a sample's source timestamp) as a system-clock time point. The reserved
// invalid and infinite times are refused with CorlaException.
SysTime ToSysTime(const compat::rtps::Time_t& time);

}  // namespace vantor::corla::dds::detail
