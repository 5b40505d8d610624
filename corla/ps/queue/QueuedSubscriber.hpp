#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <vector>

#include "corla/ps/queue/detail/QueuedSubscriberImpl.hpp"
#include "vantor/corla/ps/Subscriber.hpp"
#include "vantor/corla/qos/QoS.hpp"
#include "vantor/corla/util/util.hpp"

namespace vantor::corla::ps::queue {

// The base of a transport's queued subscriber over the interface type T and the transport's data
// entity ST. The transport only receives samples and hands each one to newData; queueing, instance
// state, the latency and deadline rules of the quality-of-service list, reads, polls and
// subscriptions are done here. A transport that closes something of its own overrides close() and
// calls this one last.
template <class T, class ST>
class QueuedSubscriber : public Subscriber<T> {
 public:
  explicit QueuedSubscriber(const qos::QoSList& qos)
      : impl_(std::make_shared<detail::QueuedSubscriberImpl<T, ST>>(qos)) {}

  // Hands over one received sample, stamped with the current time:
  // - a parsed entity with its source time (seconds since the epoch) and `alive` 1;
  // - no entity and `alive` 1: a sample without valid data;
  // - no entity, source time 0.0 and `alive` 0: the source is no longer alive.
  // Callbacks of asynchronous subscriptions run on the calling thread before this returns; a
  // notifier's exception that is not a std::runtime_error comes out of here.
  void newData(std::unique_ptr<T> data, double sourceTimestamp, long alive) {
    impl_->newData(std::move(data), sourceTimestamp, alive, util::currentTimeMillis());
  }
  // The same with a sample that is shared already: a transport that recycles its entities gives
  // each sample a deleter that takes the entity back.
  void newSharedData(std::shared_ptr<T> data, double sourceTimestamp, long alive) {
    impl_->newSharedData(std::move(data), sourceTimestamp, alive, util::currentTimeMillis());
  }

  std::shared_ptr<T> createDataEntity() override { return impl_->createDataEntity(); }
  void close() override { impl_->close(); }
  std::vector<std::shared_ptr<T>> read(std::size_t maxSamples) override { return impl_->read(maxSamples); }
  std::shared_ptr<T> readInstance(const T& instance) override { return impl_->readInstance(instance); }
  bool readInstance(const T& instance, T& data) override { return impl_->readInstance(instance, data); }
  std::shared_ptr<LoanedDataEntity<T>> loanedRead() override { return impl_->loanedRead(); }
  std::shared_ptr<LoanedDataEntity<T>> loanedReadInstance(const T& instance) override {
    return impl_->loanedReadInstance(instance);
  }
  std::size_t readDataEvents(const DataEventFilter<T>& filter, std::vector<std::shared_ptr<DataEvent<T>>>& events,
                             std::size_t maxEvents, const std::chrono::milliseconds& timeout) override {
    return impl_->readDataEvents(filter, events, maxEvents, timeout);
  }
  std::unique_ptr<Subscription> subscribe(const DataEventFilter<T>& filter,
                                          typename Subscriber<T>::EventCallback callback) override {
    return impl_->subscribe(filter, std::move(callback));
  }
  std::size_t poll(std::size_t maxEvents, const std::chrono::milliseconds& timeout) override {
    return impl_->poll(maxEvents, timeout);
  }
  std::unique_ptr<Subscription> subscribeAsync(const DataEventFilter<T>& filter,
                                               typename Subscriber<T>::EventCallback callback) override {
    return impl_->subscribeAsync(filter, std::move(callback));
  }
  std::unique_ptr<Subscription> subscribeAsync(const DataEventFilter<T>& filter,
                                               typename Subscriber<T>::NotifierCallback notifier) override {
    return impl_->subscribeAsync(filter, std::move(notifier));
  }

 private:
  // Callbacks receive the core as their subscriber; subscription handles share it.
  const std::shared_ptr<detail::QueuedSubscriberImpl<T, ST>> impl_;
};

}  // namespace vantor::corla::ps::queue
