// The pool that keeps freed events, control blocks and entities for reuse: what it keeps, and that
// it lives exactly as long as its owner or the last item it handed out.

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "corla/ps/queue/detail/RecyclingPool.hpp"

using vantor::corla::ps::queue::detail::createBlockPool;
using vantor::corla::ps::queue::detail::PooledAllocator;
using vantor::corla::ps::queue::detail::RecyclingPool;

namespace {

int destroyed = 0;

struct Item {
  int value = 0;
};

RecyclingPool::Handle itemPool(std::size_t capacity) {
  destroyed = 0;
  return RecyclingPool::create(capacity, [](void* item) {
    if (item != nullptr) ++destroyed;
    delete static_cast<Item*>(item);
  });
}

}  // namespace

TEST(RecyclingPool, KeepsReusableItemsOfItsSizeUpToItsCapacity) {
  auto pool = itemPool(2);
  ASSERT_EQ(pool->take(sizeof(Item)), nullptr);
  auto* first = new Item;
  auto* second = new Item;
  auto* third = new Item;
  auto* refused = new Item;
  for (int i = 0; i < 3; ++i) ASSERT_EQ(pool->take(sizeof(Item)), nullptr);
  pool->give(first, sizeof(Item), true);
  pool->give(second, sizeof(Item), true);
  pool->give(third, sizeof(Item), true);  // beyond the capacity
  EXPECT_EQ(destroyed, 1);
  pool->give(refused, sizeof(Item), false);
  EXPECT_EQ(destroyed, 2);

  EXPECT_EQ(pool->take(2 * sizeof(Item)), nullptr) << "an item of another size is never handed out";
  pool->give(nullptr, 2 * sizeof(Item), false);
  void* again = pool->take(sizeof(Item));
  EXPECT_TRUE(again == first || again == second);
  pool->give(again, sizeof(Item), true);
}

TEST(RecyclingPool, OutlivesItsOwnerUntilTheLastItemComesBack) {
  auto pool = itemPool(4);
  RecyclingPool* raw = pool.get();
  auto* kept = new Item;
  auto* out = new Item;
  ASSERT_EQ(raw->take(sizeof(Item)), nullptr);
  ASSERT_EQ(raw->take(sizeof(Item)), nullptr);
  raw->give(kept, sizeof(Item), true);
  pool.reset();
  EXPECT_EQ(destroyed, 1) << "the kept item goes with the owner's handle";
  raw->give(out, sizeof(Item), true);  // the pool goes with it (the sanitizers check the rest)
  EXPECT_EQ(destroyed, 2);
}

TEST(RecyclingPool, SharedObjectsInPooledBlocksMayBeDroppedOnOtherThreadsAfterTheOwner) {
  std::vector<std::shared_ptr<int>> objects;
  {
    auto blocks = createBlockPool(8);
    for (int i = 0; i < 16; ++i) objects.push_back(std::allocate_shared<int>(PooledAllocator<int>(*blocks), i));
    std::set<int*> freed;
    for (int i = 0; i < 8; ++i) freed.insert(objects[i].get());
    objects.erase(objects.begin(), objects.begin() + 8);  // back to the pool
    // Blocks of the same size from the heap (a pool that keeps none), which would take the freed
    // ones had the pool let them go.
    auto keepsNone = createBlockPool(0);
    std::vector<std::shared_ptr<int>> fromTheHeap;
    for (int i = 0; i < 8; ++i) fromTheHeap.push_back(std::allocate_shared<int>(PooledAllocator<int>(*keepsNone), i));
    for (int i = 0; i < 8; ++i) {
      objects.push_back(std::allocate_shared<int>(PooledAllocator<int>(*blocks), i));
      EXPECT_EQ(freed.count(objects.back().get()), 1u) << "a freed block is used again";
    }
  }
  // The pool goes with the last block, on the dropping thread (the sanitizers check the rest).
  std::thread dropper([&] { objects.clear(); });
  dropper.join();
}
