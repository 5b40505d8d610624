#pragma once
// The free list of a subscriber's entity pool: entities whose samples the application has let go,
// kept for the next samples so that receiving a sample allocates nothing for its entity. Entities
// are held as untyped pointers; the typed pool (EntityPool) makes and destroys them.

#include <cstddef>
#include <mutex>
#include <vector>

namespace vantor::corla::rux::detail::ps {

class EntityPoolCore {
 public:
  using Destroy = void (*)(void* entity);

  // Keeps at most `capacity` entities; `destroy` frees one that it does not keep.
  EntityPoolCore(std::size_t capacity, Destroy destroy);
  // Frees every entity it still holds.
  ~EntityPoolCore();

  EntityPoolCore(const EntityPoolCore&) = delete;
  EntityPoolCore& operator=(const EntityPoolCore&) = delete;

  // A kept entity, or null when none is. Thread-safe, like give().
  void* take();
  // Keeps `entity` for a later take(), or frees it when the pool is full.
  void give(void* entity);

 private:
  const std::size_t capacity_;
  const Destroy destroy_;
  std::mutex mutex_;
  std::vector<void*> free_;
};

}  // namespace vantor::corla::rux::detail::ps
