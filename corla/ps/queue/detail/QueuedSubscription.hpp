#pragma once
// Handles of the subscriptions of a queued subscriber, owned by the application.

#include <atomic>
#include <memory>
#include <string>

#include "vantor/corla/ps/Subscriber.hpp"

namespace vantor::corla::ps::queue::detail {

template <class T, class ST>
class QueuedSubscriberImpl;

// Keeps the subscriber alive; closing (or destroying) the handle ends the subscription once.
template <class T, class ST>
class QueuedSubscription : public Subscription {
 public:
  void close() final {
    if (closed_.exchange(true)) return;
    remove();
  }

 protected:
  QueuedSubscription(std::string uuid, std::shared_ptr<QueuedSubscriberImpl<T, ST>> subscriber)
      : uuid_(std::move(uuid)), subscriber_(std::move(subscriber)) {}

  virtual void remove() = 0;

  const std::string uuid_;
  const std::shared_ptr<QueuedSubscriberImpl<T, ST>> subscriber_;

 private:
  std::atomic<bool> closed_{false};
};

template <class T, class ST>
class SyncQueuedSubscription final : public QueuedSubscription<T, ST> {
 public:
  SyncQueuedSubscription(std::string uuid, std::shared_ptr<QueuedSubscriberImpl<T, ST>> subscriber)
      : QueuedSubscription<T, ST>(std::move(uuid), std::move(subscriber)) {}
  ~SyncQueuedSubscription() override { this->close(); }

 private:
  void remove() override { this->subscriber_->removeSyncSubscription(this->uuid_); }
};

template <class T, class ST>
class AsyncQueuedSubscription final : public QueuedSubscription<T, ST> {
 public:
  AsyncQueuedSubscription(std::string uuid, std::shared_ptr<QueuedSubscriberImpl<T, ST>> subscriber)
      : QueuedSubscription<T, ST>(std::move(uuid), std::move(subscriber)) {}
  ~AsyncQueuedSubscription() override { this->close(); }

 private:
  void remove() override { this->subscriber_->removeAsyncSubscription(this->uuid_); }
};

}  // namespace vantor::corla::ps::queue::detail
