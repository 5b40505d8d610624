#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_set>
#include <vector>

#include "corla/CorlaException.hpp"
#include "vantor/corla/ps/Subscriber.hpp"

namespace vantor::corla::ps::queue {

// The base of a transport's most-recent-value subscriber: it retains the latest entity of every
// instance, handed over by the transport with newData.
template <class T, class ST>
class MapMrvSubscriber : public MrvSubscriber<T> {
 public:
  struct STHash {
    std::size_t operator()(const std::shared_ptr<ST>&) const noexcept { return 0; }
  };
  // Two entities of one instance are equal. A keyless type is a single instance, so it retains only
  // its latest sample.
  struct STEqual {
    bool operator()(const std::shared_ptr<ST>& a, const std::shared_ptr<ST>& b) const {
      return (!a->hasKey() && !b->hasKey()) || a->keyEquals(*b);
    }
  };

  void close() override { closed_ = true; }

  // Sleeps for the whole time-out, then returns the retained entities in no particular order.
  std::vector<std::shared_ptr<T>> readMostRecent(const std::chrono::milliseconds& timeout) override {
    if (closed_) throw IllegalStateException("RuxMrvSubscriber already closed");
    if (timeout.count() < 0) throw CorlaException("negative timeout given to Mrv subscriber readMostRecent");
    if (timeout.count() > 0) std::this_thread::sleep_for(timeout);
    std::lock_guard<std::mutex> lock(mutex_);
    return std::vector<std::shared_ptr<T>>(retained_.begin(), retained_.end());
  }

  ~MapMrvSubscriber() override { closed_ = true; }

  // Replaces the retained entity of the same instance.
  void newData(std::unique_ptr<ST> entity) {
    if (!entity) return;
    std::shared_ptr<ST> latest(std::move(entity));
    std::lock_guard<std::mutex> lock(mutex_);
    retained_.erase(latest);
    retained_.insert(std::move(latest));
  }

 private:
  std::mutex mutex_;
  std::atomic<bool> closed_{false};
  std::unordered_set<std::shared_ptr<ST>, STHash, STEqual> retained_;
};

}  // namespace vantor::corla::ps::queue
