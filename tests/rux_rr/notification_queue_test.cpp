// Connection listeners: added, removed and cleared while notifications are under way.

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "corla/rux/detail/rr/detail/ClearableNotificationQueue.hpp"

using Queue = vantor::corla::rux::detail::rr::detail::ClearableNotificationQueue<std::function<void(bool)>>;

namespace {

void notify(Queue& queue, bool value) {
  queue.visit([value](std::function<void(bool)>& listener) { listener(value); });
}

}  // namespace

TEST(NotificationQueue, ChangesMadeDuringANotificationTakeEffectAtTheNext) {
  auto queue = Queue::create();
  std::vector<std::string> calls;
  std::function<void()> removeSelf;
  queue->add([&](bool) {
    calls.push_back("thrower");
    throw std::runtime_error("listener failed");
  });
  removeSelf = queue->add([&](bool) {
    calls.push_back("self-remover");
    removeSelf();
    queue->add([&](bool) { calls.push_back("added inside"); });
  });
  queue->add([&](bool value) { calls.push_back(value ? "last:true" : "last:false"); });

  notify(*queue, true);
  EXPECT_EQ(calls, (std::vector<std::string>{"thrower", "self-remover", "last:true"}));
  calls.clear();
  notify(*queue, false);
  EXPECT_EQ(calls, (std::vector<std::string>{"thrower", "last:false", "added inside"}));
}

// A listener removed before its first notification, or a remover called again later, never takes
// another listener with it (even one that reuses the freed storage).
TEST(NotificationQueue, EarlyAndStaleRemoversAffectOnlyTheirOwnListener) {
  auto queue = Queue::create();
  int calls = 0;
  auto early = queue->add([&](bool) { calls += 100; });
  early();
  queue->add([&](bool) { calls += 1; });
  notify(*queue, true);
  EXPECT_EQ(calls, 1);

  auto removed = queue->add([&](bool) { calls += 1000; });
  notify(*queue, true);  // now active
  removed();
  removed();
  early();
  queue->add([&](bool) { calls += 10; });
  calls = 0;
  notify(*queue, true);
  EXPECT_EQ(calls, 11);
}

TEST(NotificationQueue, ClearFromInsideAListenerStopsTheNotificationAndDropsEveryone) {
  auto queue = Queue::create();
  int later = 0;
  queue->add([&](bool) { queue->clear(); });
  queue->add([&](bool) { ++later; });
  notify(*queue, true);
  notify(*queue, true);
  EXPECT_EQ(later, 0);

  queue->add([&](bool) { ++later; });  // a listener added after the clear takes part
  notify(*queue, true);
  EXPECT_EQ(later, 1);
}

TEST(NotificationQueue, RemoverOutlivingItsQueueDoesNothing) {
  auto queue = Queue::create();
  auto remove = queue->add([](bool) {});
  queue.reset();
  EXPECT_NO_THROW(remove());
}

// A remover called on another thread while the listener runs returns only once that call is over,
// so the caller may then free what the listener uses.
TEST(NotificationQueue, RemoverWaitsForACallOfItsListenerUnderWay) {
  auto queue = Queue::create();
  std::promise<void> started;
  std::atomic<bool> finished{false};
  auto remove = queue->add([&](bool) {
    started.set_value();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    finished = true;
  });
  std::thread notifier([&] { notify(*queue, true); });
  started.get_future().wait();
  remove();
  EXPECT_TRUE(finished);
  notifier.join();
  notify(*queue, false);  // not called again: started would be set twice
}
