/*
 * Turns callbacks from an asynchronous subscription into a list that a test can wait on. The
 * callback copies each data event into an Event and appends it under a mutex, then wakes waiters,
 * which test their own condition on the whole list. Events are never removed, so a condition sees
 * everything since construction.
 */
#pragma once
// Collects the data events that an asynchronous subscription delivers and lets a test wait for them.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "vantor/corla/ps/Subscriber.hpp"

namespace opcua_binding_test {

template <class T>
struct Event {
  bool valid;
  std::shared_ptr<T> data;
  vantor::corla::ps::InstanceState state;
  vantor::corla::ps::InstanceEvent event;
  double sourceTimestamp;
};

template <class T>
class Events {
 public:
  // Subscribes to every event of `subscriber` for as long as this object lives.
  explicit Events(vantor::corla::ps::Subscriber<T>& subscriber) {
    subscription_ = subscriber.subscribeAsync(
        vantor::corla::ps::DataEventFilter<T>(),
        typename vantor::corla::ps::Subscriber<T>::EventCallback(
            [this](vantor::corla::ps::Subscriber<T>&, const vantor::corla::ps::DataEvent<T>& e) {
              // May run while the test thread is reading the list, hence the lock.
              std::lock_guard<std::mutex> lock(mutex_);
              events_.push_back(
                  {e.hasValidData(), e.getData(), e.getInstanceState(), e.getInstanceEvent(), e.getSourceTimestamp()});
              changed_.notify_all();
            }));
  }
  // The callback captures this, so the subscription is closed before the members it uses are
  // destroyed.
  ~Events() { subscription_->close(); }

  bool waitFor(const std::function<bool(const std::vector<Event<T>>&)>& done,
               std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The condition runs with the mutex held, so it must not call all() or waitFor(). It is also
    // tested before waiting, so events that arrived earlier count; on timeout its last result is
    // returned.
    return changed_.wait_for(lock, timeout, [&] { return done(events_); });
  }
  std::vector<Event<T>> all() {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Event<T>> events_;
  std::unique_ptr<vantor::corla::ps::Subscription> subscription_;
};

}  // namespace opcua_binding_test
