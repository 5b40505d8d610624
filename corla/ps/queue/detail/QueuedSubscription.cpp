/*
 * Ends a subscription at most once, through the uuid it is registered under.
 */
#include "corla/ps/queue/detail/QueuedSubscription.hpp"

#include "corla/ps/queue/detail/QueuedSubscriberCore.hpp"

namespace vantor::corla::ps::queue::detail {

void QueuedSubscription::close() {
  if (closed_.exchange(true)) return;
  remove();
}

// The base destructor could not do this: remove() would no longer dispatch here.
SyncQueuedSubscription::~SyncQueuedSubscription() { close(); }

void SyncQueuedSubscription::remove() { subscriber_->removeSyncSubscription(uuid_); }

AsyncQueuedSubscription::~AsyncQueuedSubscription() { close(); }

void AsyncQueuedSubscription::remove() { subscriber_->removeAsyncSubscription(uuid_); }

}  // namespace vantor::corla::ps::queue::detail
