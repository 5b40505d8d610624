/*
 * Lends items out and keeps returned ones under one mutex; once retired, the pool is deleted by
 * whichever call finds nothing handed out, retire() or the last give().
 */
#include "corla/ps/queue/detail/RecyclingPool.hpp"

namespace vantor::corla::ps::queue::detail {

RecyclingPool::Handle RecyclingPool::create(std::size_t capacity, Destroy destroy) {
  return Handle(new RecyclingPool(capacity, destroy));
}

RecyclingPool::RecyclingPool(std::size_t capacity, Destroy destroy) : capacity_(capacity), destroy_(destroy) {
  kept_.reserve(capacity_);
}

void* RecyclingPool::take(std::size_t size) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Counted even when null is returned, as the caller still owes a give() for the item it makes.
  ++handedOut_;
  if (size != itemSize_ || kept_.empty()) return nullptr;
  void* item = kept_.back();
  kept_.pop_back();
  return item;
}

void RecyclingPool::give(void* item, std::size_t size, bool reusable) noexcept {
  bool last = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    --handedOut_;
    // The first item given back fixes the size for good.
    if (itemSize_ == 0) itemSize_ = size;
    if (reusable && item != nullptr && !retired_ && size == itemSize_ && kept_.size() < capacity_) {
      kept_.push_back(item);
      return;
    }
    // Decided under the lock but acted on after it, as the mutex must be released before the pool
    // is deleted.
    last = retired_ && handedOut_ == 0;
  }
  destroy_(item);
  if (last) delete this;
}

void RecyclingPool::retire() noexcept {
  std::vector<void*> kept;
  bool last = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    retired_ = true;
    kept.swap(kept_);
    last = handedOut_ == 0;
  }
  for (void* item : kept) destroy_(item);
  if (last) delete this;
}

}  // namespace vantor::corla::ps::queue::detail
