#pragma once
// Counts heap allocations (malloc and its kin; operator new goes through malloc, ZeroMQ calls malloc
// itself) per role of the allocating thread, by replacing glibc's malloc family in the executable
// that links AllocationCounter.cpp. Under a sanitizer, which replaces the allocator itself, nothing
// is counted.

#include <cstdint>

namespace bench {

// Threads count under the role they set; every other thread (ZeroMQ's I/O threads, say) under
// kOtherThreads.
enum AllocationRole : int { kOtherThreads = 0, kPublishingThread = 1, kReceivingThread = 2, kRoles = 3 };

// True when allocations are counted in this build.
bool countingAllocations();

// The role under which the calling thread's allocations count from now on.
void setAllocationRole(AllocationRole role);

// Allocations counted under `role` since the process started.
std::uint64_t allocationsOf(AllocationRole role);

// Allocations of every thread of the process since it started.
std::uint64_t allocationsOfProcess();

}  // namespace bench
