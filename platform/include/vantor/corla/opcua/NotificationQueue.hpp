#pragma once
// Registrations of callbacks (monitored items, connection listeners) that end when their handle is
// destroyed.
//
// The owner calls an entry through `invoke`, which skips an entry whose handle is gone. Destroying
// a handle waits for a call of its callback that is running on another thread to return, so the
// callback is never called after the handle's destructor has returned; destroying it from inside
// its own callback does not wait. Do not hold a lock that the callback takes while destroying its
// handle.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace vantor::corla::opcua::detail {

template <class Callback>
class NotificationQueue {
 public:
  class Entry {
   public:
    Entry(std::uint64_t id, Callback callback) : id_(id), callback_(std::move(callback)) {}

    std::uint64_t id() const { return id_; }
    bool removed() const { return removed_.load(); }

    // Calls the callback unless the entry was removed; returns whether it was called.
    template <class... Args>
    bool invoke(Args&&... args) {
      std::lock_guard<std::recursive_mutex> lock(callMutex_);
      if (removed_.load()) return false;
      callback_(std::forward<Args>(args)...);
      return true;
    }

    void markRemoved() {
      std::lock_guard<std::recursive_mutex> lock(callMutex_);
      removed_.store(true);
    }

   private:
    const std::uint64_t id_;
    Callback callback_;
    std::recursive_mutex callMutex_;
    std::atomic<bool> removed_{false};
  };

 private:
  struct Shared {
    std::mutex mutex;
    std::vector<std::shared_ptr<Entry>> entries;
    std::uint64_t nextId = 1;
    std::atomic<bool> removedSome{false};
    std::function<void()> onRemoved;
  };

 public:
  // Movable, not copyable; unregisters its entry when destroyed or reset.
  class Handle {
   public:
    Handle() = default;
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    Handle(Handle&& other) noexcept = default;
    Handle& operator=(Handle&& other) noexcept {
      if (this != &other) {
        reset();
        entry_ = std::move(other.entry_);
        shared_ = std::move(other.shared_);
      }
      return *this;
    }
    ~Handle() { reset(); }

    void reset() {
      if (!entry_) return;
      entry_->markRemoved();
      if (auto shared = shared_.lock()) {
        shared->removedSome.store(true);
        std::function<void()> hook;
        {
          std::lock_guard<std::mutex> lock(shared->mutex);
          hook = shared->onRemoved;
        }
        if (hook) hook();
      }
      entry_.reset();
      shared_.reset();
    }

    explicit operator bool() const { return entry_ != nullptr; }
    std::uint64_t id() const { return entry_ ? entry_->id() : 0; }
    const std::shared_ptr<Entry>& entry() const { return entry_; }

   private:
    friend class NotificationQueue;
    Handle(std::shared_ptr<Entry> entry, std::weak_ptr<Shared> shared)
        : entry_(std::move(entry)), shared_(std::move(shared)) {}

    std::shared_ptr<Entry> entry_;
    std::weak_ptr<Shared> shared_;
  };

  NotificationQueue() : shared_(std::make_shared<Shared>()) {}
  NotificationQueue(const NotificationQueue&) = delete;
  NotificationQueue& operator=(const NotificationQueue&) = delete;

  // Called (on the destroying thread) after a handle was destroyed.
  void setRemovalHook(std::function<void()> hook) {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->onRemoved = std::move(hook);
  }

  Handle add(Callback callback) {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    auto entry = std::make_shared<Entry>(shared_->nextId++, std::move(callback));
    shared_->entries.push_back(entry);
    return Handle(std::move(entry), shared_);
  }

  // The live entries, after dropping those whose handles are gone.
  std::vector<std::shared_ptr<Entry>> entries() {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    if (shared_->removedSome.exchange(false)) {
      auto& list = shared_->entries;
      list.erase(std::remove_if(list.begin(), list.end(), [](const auto& e) { return e->removed(); }), list.end());
    }
    return shared_->entries;
  }

  // Calls every live entry in registration order.
  template <class... Args>
  void notifyAll(const Args&... args) {
    for (const auto& entry : entries()) entry->invoke(args...);
  }

 private:
  std::shared_ptr<Shared> shared_;
};

}  // namespace vantor::corla::opcua::detail
