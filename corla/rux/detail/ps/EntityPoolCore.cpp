/*
 * Keeps returned entities on a mutex-guarded stack, so take() hands out the one given back last.
 */
#include "corla/rux/detail/ps/EntityPoolCore.hpp"

namespace vantor::corla::rux::detail::ps {

EntityPoolCore::EntityPoolCore(std::size_t capacity, Destroy destroy) : capacity_(capacity), destroy_(destroy) {
  // give() never grows the list beyond this, so its push_back does not reallocate.
  free_.reserve(capacity_);
}

EntityPoolCore::~EntityPoolCore() {
  for (void* entity : free_) destroy_(entity);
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
  // Destroyed outside the lock, so other threads need not wait for it.
  destroy_(entity);
}

}  // namespace vantor::corla::rux::detail::ps
