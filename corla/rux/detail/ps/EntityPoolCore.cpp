#include "corla/rux/detail/ps/EntityPoolCore.hpp"

#include <new>

namespace vantor::corla::rux::detail::ps {

EntityPoolCore::EntityPoolCore(std::size_t capacity, Destroy destroy) : capacity_(capacity), destroy_(destroy) {
  free_.reserve(capacity_);
  blocks_.reserve(capacity_);
}

EntityPoolCore::~EntityPoolCore() {
  for (void* entity : free_) destroy_(entity);
  for (void* block : blocks_) ::operator delete(block);
}

void* EntityPoolCore::take() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (free_.empty()) return nullptr;
  void* entity = free_.back();
  free_.pop_back();
  return entity;
}

void EntityPoolCore::give(void* entity) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (free_.size() < capacity_) {
      free_.push_back(entity);
      return;
    }
  }
  destroy_(entity);
}

void* EntityPoolCore::allocateBlock(std::size_t size) {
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

void EntityPoolCore::releaseBlock(void* block, std::size_t size) noexcept {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (blockSize_ == 0) blockSize_ = size;
    if (size == blockSize_ && blocks_.size() < capacity_) {
      blocks_.push_back(block);
      return;
    }
  }
  ::operator delete(block);
}

}  // namespace vantor::corla::rux::detail::ps
