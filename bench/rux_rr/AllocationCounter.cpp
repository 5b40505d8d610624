/*
 * Tallies calls to the malloc family in one process-wide atomic and passes them on to glibc, so
 * the difference between two readings is the number of allocations in between. Frees are not
 * counted, so the total never reflects live memory.
 */
#include "AllocationCounter.hpp"

#include <atomic>
#include <cstddef>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define BENCH_COUNT_ALLOCATIONS 0
#else
#define BENCH_COUNT_ALLOCATIONS 1
#endif

namespace {
// Constant-initialized, so it is valid even for allocations made before dynamic initializers run;
// relaxed order suffices because the count guards no other data.
std::atomic<std::uint64_t> allocations{0};
}  // namespace

namespace bench {

bool countingAllocations() { return BENCH_COUNT_ALLOCATIONS != 0; }

std::uint64_t allocationsSoFar() { return allocations.load(std::memory_order_relaxed); }

}  // namespace bench

#if BENCH_COUNT_ALLOCATIONS
// glibc lets a program replace its allocator by defining these; they forward to glibc's own.
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* pointer, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* pointer);

void* malloc(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_malloc(size);
}

void* calloc(std::size_t count, std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_calloc(count, size);
}

void* realloc(void* pointer, std::size_t size) {
  // Counts one per call, even if the block is resized in place or the request fails.
  allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_realloc(pointer, size);
}

void free(void* pointer) { __libc_free(pointer); }

void* memalign(std::size_t alignment, std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_memalign(alignment, size);
}

// Counted once, inside memalign; adding here would count it twice.
void* aligned_alloc(std::size_t alignment, std::size_t size) { return memalign(alignment, size); }

int posix_memalign(void** result, std::size_t alignment, std::size_t size) {
  void* pointer = memalign(alignment, size);
  // Failure is reported by the return value, and *result stays untouched.
  if (pointer == nullptr) return 12;  // ENOMEM
  *result = pointer;
  return 0;
}
}
#endif
