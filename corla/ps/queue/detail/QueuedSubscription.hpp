#pragma once
// Handles of the subscriptions of a queued subscriber, owned by the application.

#include <atomic>
#include <memory>
#include <string>

#include "vantor/corla/ps/Subscriber.hpp"

namespace vantor::corla::ps::queue::detail {

class QueuedSubscriberCore;

// Keeps the subscriber alive; closing (or destroying) the handle ends the subscription once.
class QueuedSubscription : public Subscription {
 public:
  void close() final;

 protected:
  QueuedSubscription(std::string uuid, std::shared_ptr<QueuedSubscriberCore> subscriber)
      : uuid_(std::move(uuid)), subscriber_(std::move(subscriber)) {}

  virtual void remove() = 0;

  const std::string uuid_;
  const std::shared_ptr<QueuedSubscriberCore> subscriber_;

 private:
  std::atomic<bool> closed_{false};
};

class SyncQueuedSubscription final : public QueuedSubscription {
 public:
  SyncQueuedSubscription(std::string uuid, std::shared_ptr<QueuedSubscriberCore> subscriber)
      : QueuedSubscription(std::move(uuid), std::move(subscriber)) {}
  ~SyncQueuedSubscription() override;

 private:
  void remove() override;
};

class AsyncQueuedSubscription final : public QueuedSubscription {
 public:
  AsyncQueuedSubscription(std::string uuid, std::shared_ptr<QueuedSubscriberCore> subscriber)
      : QueuedSubscription(std::move(uuid), std::move(subscriber)) {}
  ~AsyncQueuedSubscription() override;

 private:
  void remove() override;
};

}  // namespace vantor::corla::ps::queue::detail
