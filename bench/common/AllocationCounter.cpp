#include "AllocationCounter.hpp"

#include <atomic>
#include <cstddef>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define BENCH_COUNT_ALLOCATIONS 0
#else
#define BENCH_COUNT_ALLOCATIONS 1
#endif

namespace {

// One cache line each, so that threads of different roles do not slow each other down.
struct alignas(64) Counter {
  std::atomic<std::uint64_t> value{0};
};

Counter counters[bench::kRoles];
thread_local int threadRole = bench::kOtherThreads;  // static TLS: reading it never allocates

inline void count() { counters[threadRole].value.fetch_add(1, std::memory_order_relaxed); }

}  // namespace

namespace bench {

bool countingAllocations() { return BENCH_COUNT_ALLOCATIONS != 0; }

void setAllocationRole(AllocationRole role) { threadRole = role; }

std::uint64_t allocationsOf(AllocationRole role) { return counters[role].value.load(std::memory_order_relaxed); }

std::uint64_t allocationsOfProcess() {
  std::uint64_t sum = 0;
  for (const auto& counter : counters) sum += counter.value.load(std::memory_order_relaxed);
  return sum;
}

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
  count();
  return __libc_malloc(size);
}

void* calloc(std::size_t number, std::size_t size) {
  count();
  return __libc_calloc(number, size);
}

void* realloc(void* pointer, std::size_t size) {
  count();
  return __libc_realloc(pointer, size);
}

void free(void* pointer) { __libc_free(pointer); }

void* memalign(std::size_t alignment, std::size_t size) {
  count();
  return __libc_memalign(alignment, size);
}

void* aligned_alloc(std::size_t alignment, std::size_t size) { return memalign(alignment, size); }

int posix_memalign(void** result, std::size_t alignment, std::size_t size) {
  void* pointer = memalign(alignment, size);
  if (pointer == nullptr) return 12;  // ENOMEM
  *result = pointer;
  return 0;
}
}
#endif
