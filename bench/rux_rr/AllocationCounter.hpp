#pragma once
// Counts the heap allocations of the whole process (C and C++ alike: ZeroMQ allocates with malloc),
// by replacing glibc's malloc family in the executable that links AllocationCounter.cpp. Under a
// sanitizer, which replaces the allocator itself, nothing is counted.

#include <cstdint>

namespace bench {

// True when allocations are counted in this build.
bool countingAllocations();

// Allocations (malloc, calloc, realloc, aligned forms; operator new goes through malloc) since the
// process started.
std::uint64_t allocationsSoFar();

}  // namespace bench
