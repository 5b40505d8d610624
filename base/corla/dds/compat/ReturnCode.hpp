#pragma once
// Return codes in the newer library's shape: a plain int32_t and RETCODE_* constants.
//
// Fast DDS 2.9 returns a class whose operator! is true on *failure*; code() turns it into the
// number, so callers compare with RETCODE_OK and never test a return value for truth.

#include <cstdint>

#include <fastrtps/types/TypesBase.h>

namespace vantor::corla::dds::compat::dds {

using ReturnCode_t = std::int32_t;

constexpr ReturnCode_t RETCODE_OK = 0;
constexpr ReturnCode_t RETCODE_ERROR = 1;
constexpr ReturnCode_t RETCODE_UNSUPPORTED = 2;
constexpr ReturnCode_t RETCODE_BAD_PARAMETER = 3;
constexpr ReturnCode_t RETCODE_PRECONDITION_NOT_MET = 4;
constexpr ReturnCode_t RETCODE_OUT_OF_RESOURCES = 5;
constexpr ReturnCode_t RETCODE_NOT_ENABLED = 6;
constexpr ReturnCode_t RETCODE_IMMUTABLE_POLICY = 7;
constexpr ReturnCode_t RETCODE_INCONSISTENT_POLICY = 8;
constexpr ReturnCode_t RETCODE_ALREADY_DELETED = 9;
constexpr ReturnCode_t RETCODE_TIMEOUT = 10;
constexpr ReturnCode_t RETCODE_NO_DATA = 11;
constexpr ReturnCode_t RETCODE_ILLEGAL_OPERATION = 12;

// The numeric code of a library call's result.
inline ReturnCode_t code(const ::eprosima::fastrtps::types::ReturnCode_t& result) {
  return static_cast<ReturnCode_t>(result());
}
constexpr ReturnCode_t code(ReturnCode_t result) { return result; }

}  // namespace vantor::corla::dds::compat::dds
