#pragma once
// Items of one size kept for reuse once freed, so that receiving a sample allocates nothing: the
// memory blocks of a subscriber's data events and of its samples' control blocks (PooledAllocator),
// and a transport's parsed entities. Items come back on whatever thread drops them last, and may
// outlive their subscriber: the pool counts the items it has handed out, and once its owner has
// let it go it deletes itself with the last of them. Whoever holds an item may therefore hold the
// pool by a plain pointer, which costs nothing to copy (the standard library copies an allocator
// several times for each shared object).

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

namespace vantor::corla::ps::queue::detail {

class RecyclingPool {
  struct Retire {
    void operator()(RecyclingPool* pool) const noexcept { pool->retire(); }
  };

 public:
  // Frees an item that the pool does not keep; null is allowed.
  using Destroy = void (*)(void* item);
  // The owner's handle: dropping it destroys the kept items, and the pool goes once every item
  // handed out has come back.
  using Handle = std::unique_ptr<RecyclingPool, Retire>;

  // Keeps at most `capacity` items.
  static Handle create(std::size_t capacity, Destroy destroy);

  RecyclingPool(const RecyclingPool&) = delete;
  RecyclingPool& operator=(const RecyclingPool&) = delete;

  // A kept item of `size` bytes, or null when none is; either way the caller owes one give(), with
  // the item it made in its place (or null when making it failed). Thread-safe.
  void* take(std::size_t size);
  // Takes back an item of `size` bytes: kept for a later take() when `reusable`, of the size of the
  // pool's items (the first given), the pool has room and its owner still holds it; destroyed
  // otherwise. Thread-safe; may delete the pool.
  void give(void* item, std::size_t size, bool reusable) noexcept;

  // A kept item of `size` bytes, or the one that `make()` returns; the caller owes one give().
  template <class Make>
  void* takeOr(std::size_t size, Make&& make) {
    if (void* kept = take(size)) return kept;
    try {
      return make();
    } catch (...) {
      give(nullptr, size, false);
      throw;
    }
  }

 private:
  RecyclingPool(std::size_t capacity, Destroy destroy);
  ~RecyclingPool() = default;  // only once retired, when retire() has destroyed the kept items
  void retire() noexcept;

  const std::size_t capacity_;
  const Destroy destroy_;
  std::mutex mutex_;
  std::vector<void*> kept_;
  std::size_t itemSize_ = 0;
  std::size_t handedOut_ = 0;  // taken and not yet given back
  bool retired_ = false;       // the owner has let go
};

// An allocator over a pool of memory blocks, for std::allocate_shared (one block holds the object
// and its control block) and for the control blocks of std::shared_ptr.
template <class U>
struct PooledAllocator {
  using value_type = U;
  RecyclingPool* blocks;

  explicit PooledAllocator(RecyclingPool& pool) : blocks(&pool) {}
  template <class V>
  PooledAllocator(const PooledAllocator<V>& other) : blocks(other.blocks) {}

  U* allocate(std::size_t n) {
    if (n != 1) return static_cast<U*>(::operator new(n * sizeof(U)));
    return static_cast<U*>(blocks->takeOr(sizeof(U), [] { return ::operator new(sizeof(U)); }));
  }
  void deallocate(U* block, std::size_t n) noexcept {
    if (n != 1) {
      ::operator delete(block);
      return;
    }
    blocks->give(block, sizeof(U), true);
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

// A pool of memory blocks for PooledAllocator.
inline RecyclingPool::Handle createBlockPool(std::size_t capacity) {
  return RecyclingPool::create(capacity, [](void* block) { ::operator delete(block); });
}

}  // namespace vantor::corla::ps::queue::detail
