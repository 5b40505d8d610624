#pragma once
// Time, handle, payload and policy names in the newer library's namespaces:
// compat::dds stands for eprosima::fastdds::dds and compat::rtps for eprosima::fastdds::rtps.

#include <fastdds/rtps/common/InstanceHandle.h>
#include <fastdds/rtps/common/SerializedPayload.h>
#include <fastdds/rtps/common/Time_t.h>
#include <fastdds/rtps/resources/ResourceManagement.h>
#include <fastdds/dds/common/InstanceHandle.hpp>
#include <fastdds/dds/core/policy/QosPolicies.hpp>

namespace vantor::corla::dds::compat {

namespace rtps {
// Time on the wire (SampleInfo::source_timestamp).
using Time_t = ::eprosima::fastrtps::rtps::Time_t;
using InstanceHandle_t = ::eprosima::fastrtps::rtps::InstanceHandle_t;
using SerializedPayload_t = ::eprosima::fastrtps::rtps::SerializedPayload_t;
using MemoryManagementPolicy_t = ::eprosima::fastrtps::rtps::MemoryManagementPolicy_t;
using ::eprosima::fastrtps::rtps::DYNAMIC_RESERVE_MEMORY_MODE;
using ::eprosima::fastrtps::rtps::DYNAMIC_REUSABLE_MEMORY_MODE;
using ::eprosima::fastrtps::rtps::PREALLOCATED_MEMORY_MODE;
using ::eprosima::fastrtps::rtps::PREALLOCATED_WITH_REALLOC_MEMORY_MODE;
}  // namespace rtps

namespace dds {
// Time of the DDS API (write_w_timestamp) and durations (deadlines, waits).
using Time_t = ::eprosima::fastrtps::Time_t;
using Duration_t = ::eprosima::fastrtps::Duration_t;
using ::eprosima::fastdds::dds::HANDLE_NIL;
using DataRepresentationId_t = ::eprosima::fastdds::dds::DataRepresentationId_t;
using ::eprosima::fastdds::dds::XCDR2_DATA_REPRESENTATION;
using ::eprosima::fastdds::dds::XCDR_DATA_REPRESENTATION;
}  // namespace dds

}  // namespace vantor::corla::dds::compat
