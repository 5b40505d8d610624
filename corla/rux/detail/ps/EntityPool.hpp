#pragma once
// The entities of a subscriber's samples, used again once the application has let a sample go: a
// sample is parsed into an entity that keeps its message, nested entities and strings from before,
// so receiving allocates nothing for it. An entity comes back only when nothing else holds its
// message or one of its nested entities (a view kept by the application); otherwise it is freed.

#include <cstddef>
#include <memory>

#include "corla/ps/queue/detail/RecyclingPool.hpp"

namespace vantor::corla::rux::detail::ps {

template <class T, class ST>
class EntityPool {
  using RecyclingPool = ::vantor::corla::ps::queue::detail::RecyclingPool;
  template <class U>
  using PooledAllocator = ::vantor::corla::ps::queue::detail::PooledAllocator<U>;

  // Returns the entity to the pool, or frees it.
  struct Recycler {
    RecyclingPool* pool;
    long baseline;

    void operator()(ST* entity) const noexcept {
      // Counted through a copy, which acquires what the last holders of the message (views of its
      // arrays, say) did before they let go on other threads; the nested entities likewise.
      bool alone;
      {
        const auto message = entity->message();
        alone = message.use_count() == baseline + 1 && !entity->viewsHeldElsewhere();
      }
      pool->give(entity, sizeof(ST), alone);
    }
  };
  struct GiveBack {
    RecyclingPool* pool;
    void operator()(ST* entity) const noexcept { pool->give(entity, sizeof(ST), true); }
  };

 public:
  // An entity of the pool until it is shared: given back when dropped.
  using Loan = std::unique_ptr<ST, GiveBack>;

  explicit EntityPool(std::size_t capacity = 64)
      : entities_(RecyclingPool::create(capacity, &destroy)),
        blocks_(::vantor::corla::ps::queue::detail::createBlockPool(capacity)),
        baseline_(countHolders()) {}

  // An entity for the next sample, with the content of an earlier one or default.
  Loan take() {
    void* entity = entities_->takeOr(sizeof(ST), []() -> void* { return new ST(); });
    return Loan(static_cast<ST*>(entity), GiveBack{entities_.get()});
  }

  // The loaned entity as the application's sample; it returns to the pool when the last holder lets
  // go. Its control block comes from a pool too. Both pools outlive this while samples are held.
  std::shared_ptr<T> share(Loan loan) {
    return std::shared_ptr<T>(loan.release(), Recycler{entities_.get(), baseline_}, PooledAllocator<ST>(*blocks_));
  }

 private:
  static void destroy(void* entity) { delete static_cast<ST*>(entity); }

  // Holders of a new entity's message: the entity and its nested entities. The probe is kept.
  long countHolders() {
    auto probe = take();
    return probe->message().use_count();
  }

  const RecyclingPool::Handle entities_;
  const RecyclingPool::Handle blocks_;
  const long baseline_;
};

}  // namespace vantor::corla::rux::detail::ps
