/*
 * Keeps freed blocks on a bounded stack under a mutex and reuses the latest first; other requests
 * go to the global heap.
 */
#include "corla/ps/queue/detail/BlockPool.hpp"

#include <new>

namespace vantor::corla::ps::queue::detail {

// Reserving now spares push_back in the noexcept release() from allocating.
BlockPool::BlockPool(std::size_t capacity) : capacity_(capacity) { blocks_.reserve(capacity_); }

BlockPool::~BlockPool() {
  for (void* block : blocks_) ::operator delete(block);
}

void* BlockPool::allocate(std::size_t size) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (size == blockSize_ && !blocks_.empty()) {
      void* block = blocks_.back();
      blocks_.pop_back();
      return block;
    }
  }
  return ::operator new(size);
}

void BlockPool::release(void* block, std::size_t size) noexcept {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The first block released fixes the size that is kept.
    if (blockSize_ == 0) blockSize_ = size;
    if (size == blockSize_ && blocks_.size() < capacity_) {
      blocks_.push_back(block);
      return;
    }
  }
  ::operator delete(block);
}

}  // namespace vantor::corla::ps::queue::detail
