#pragma once
// Blocks of one size, used again once freed: the memory of a subscriber's data events and of its
// samples' control blocks, so that receiving a sample allocates nothing for them. Blocks are freed
// on whatever thread drops their object last, and may outlive their subscriber: each object holds
// the pool through its allocator.

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

namespace vantor::corla::ps::queue::detail {

class BlockPool {
 public:
  explicit BlockPool(std::size_t capacity);
  ~BlockPool();

  BlockPool(const BlockPool&) = delete;
  BlockPool& operator=(const BlockPool&) = delete;

  // `size` bytes, the same for every block of one pool: a kept block, or a new one. Thread-safe.
  void* allocate(std::size_t size);
  // Keeps the block for a later allocate(), or frees it when the pool is full. Thread-safe.
  void release(void* block, std::size_t size) noexcept;

 private:
  const std::size_t capacity_;
  std::mutex mutex_;
  std::vector<void*> blocks_;
  std::size_t blockSize_ = 0;
};

// An allocator over a pool, for std::allocate_shared (one block holds the object and its control
// block) and for the control blocks of std::shared_ptr.
template <class U>
struct PooledAllocator {
  using value_type = U;
  std::shared_ptr<BlockPool> blocks;

  PooledAllocator(std::shared_ptr<BlockPool> pool) : blocks(std::move(pool)) {}
  template <class V>
  PooledAllocator(const PooledAllocator<V>& other) : blocks(other.blocks) {}

  U* allocate(std::size_t n) {
    if (n != 1) return static_cast<U*>(::operator new(n * sizeof(U)));
    return static_cast<U*>(blocks->allocate(sizeof(U)));
  }
  void deallocate(U* block, std::size_t n) noexcept {
    if (n != 1) {
      ::operator delete(block);
      return;
    }
    blocks->release(block, sizeof(U));
  }
  template <class V>
  bool operator==(const PooledAllocator<V>& other) const {
    return blocks == other.blocks;
  }
  template <class V>
  bool operator!=(const PooledAllocator<V>& other) const {
    return blocks != other.blocks;
  }
};

}  // namespace vantor::corla::ps::queue::detail
