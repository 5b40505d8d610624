#pragma once
// Listeners that may be added and removed while they are being called.
//
// A listener added or removed during a notification takes part from the next one on. Each listener
// has its own number, never reused: a remover called late, twice, or before the first notification
// affects its own listener only.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace vantor::corla::rr::details {

template <class Listener>
class NotificationQueue {
 public:
  using Remover = std::function<void()>;

  static std::shared_ptr<NotificationQueue> create() {
    return adopt(std::shared_ptr<NotificationQueue>(new NotificationQueue()));
  }

  virtual ~NotificationQueue() = default;
  NotificationQueue(const NotificationQueue&) = delete;
  NotificationQueue& operator=(const NotificationQueue&) = delete;

  // The remover does nothing once the queue is gone. When it returns, the listener is not running
  // and never runs again, so what it uses may go: a notification under way on another thread is
  // waited for. From inside a notification of this queue (a listener removing itself or another)
  // that cannot be waited for, and the change takes effect at the next one.
  Remover add(Listener listener) {
    std::lock_guard<std::mutex> lock(additionsMutex_);
    const std::uint64_t id = nextId_++;
    added_.emplace(id, std::make_unique<Listener>(std::move(listener)));
    // A removal never allocates: there is room for every listener.
    removals_.reserve(active_.size() + added_.size());
    return [weak = self_, id] {
      if (auto queue = weak.lock()) queue->remove(id);
    };
  }

  // Calls `visitor(listener)` for every active listener, in the order they were added, on the
  // calling thread; whatever a visitor throws is swallowed.
  template <class Visitor>
  void visit(Visitor&& visitor) {
    std::unique_lock<std::mutex> additions(additionsMutex_, std::defer_lock);
    std::unique_lock<std::mutex> calls(callsMutex_, std::defer_lock);
    std::lock(additions, calls);
    if (clear_) {  // cleared while the previous visit was ending
      active_.clear();
      clear_ = false;
    }
    active_.merge(added_);
    for (const std::uint64_t id : removals_) active_.erase(id);
    removals_.clear();
    additions.unlock();
    visiting_ = std::this_thread::get_id();
    for (auto& entry : active_) {
      if (clearRequested()) break;
      try {
        visitor(*entry.second);
      } catch (...) {
      }
    }
    visiting_ = std::thread::id();
    if (clearRequested()) dropActive();
  }

 protected:
  NotificationQueue() = default;

  template <class Q>
  static std::shared_ptr<Q> adopt(std::shared_ptr<Q> queue) {
    queue->self_ = queue;
    return queue;
  }

  // Drops every listener. On return no listener runs any more, so what listeners use may go: a
  // notification under way on another thread is waited for (it calls no further listener). From
  // inside a notification (a listener that clears its own queue) no further listener is called and
  // the active ones go when that notification ends.
  void clearListeners() {
    {
      std::lock_guard<std::mutex> lock(additionsMutex_);
      added_.clear();
      removals_.clear();
      clear_ = true;
    }
    if (visiting_ == std::this_thread::get_id()) return;
    std::lock_guard<std::mutex> calls(callsMutex_);
    if (clearRequested()) dropActive();
  }

 private:
  void remove(std::uint64_t id) {
    {
      std::lock_guard<std::mutex> lock(additionsMutex_);
      if (added_.erase(id) > 0) return;  // never active: nothing to retire
      if (active_.count(id) == 0) return;
      if (std::find(removals_.begin(), removals_.end(), id) == removals_.end()) {
        removals_.push_back(id);  // retired at the next visit
      }
    }
    if (visiting_ == std::this_thread::get_id()) return;
    std::lock_guard<std::mutex> calls(callsMutex_);  // a notification under way ends first
  }

  bool clearRequested() {
    std::lock_guard<std::mutex> lock(additionsMutex_);
    return clear_;
  }

  // Under the calls mutex.
  void dropActive() {
    std::map<std::uint64_t, std::unique_ptr<Listener>> dropped;
    std::lock_guard<std::mutex> lock(additionsMutex_);
    dropped.swap(active_);
    clear_ = false;
  }

  std::weak_ptr<NotificationQueue> self_;
  std::mutex additionsMutex_;  // everything but the calls; active_ changes under both mutexes
  std::mutex callsMutex_;      // held while listeners are called
  std::map<std::uint64_t, std::unique_ptr<Listener>> added_;
  std::map<std::uint64_t, std::unique_ptr<Listener>> active_;
  std::vector<std::uint64_t> removals_;
  std::uint64_t nextId_ = 0;
  bool clear_ = false;
  std::atomic<std::thread::id> visiting_{};  // the thread calling listeners, if any
};

}  // namespace vantor::corla::rr::details
