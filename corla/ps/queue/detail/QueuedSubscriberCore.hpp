#pragma once
// The queue core of a queued subscriber: received samples become data events that are dispatched to
// the subscriptions or queued for reads and polls. It holds entities and events without their type;
// QueuedSubscriberImpl is its typed face.
//
// Locks, always taken in this order:
//   delivery mutex (recursive) -> queue mutex -> dispatch mutex -> the wait mutex of one poll or
//   readDataEvents call.
// The state mutex guards only the closed flag and is taken alone.
// - The queue mutex guards the event queue, the instances and both subscription maps; the dispatch
//   mutex is held while a new event is offered to the predicates.
// - No application callback runs, and no callback is copied or destroyed, under the queue mutex:
//   the dispatch and the scans decide under it which callback gets which event, and the callbacks
//   run once it is released. A callback may therefore call any operation of its subscriber.
// - A thread may hold a lock of its own that callbacks also take (an interpreter lock, say) across
//   every operation except those that wait for the delivering threads: subscribeAsync, closing an
//   asynchronous subscription, and poll or readDataEvents with a time-out.
// - Callbacks of asynchronous subscriptions run under the delivery mutex, taken by newData and by
//   subscribeAsync for their whole call: they never overlap, they keep delivery order, and once the
//   close() of a subscription has returned its callback is not called again.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "corla/ps/queue/InstanceQueue.hpp"
#include "corla/ps/queue/detail/DataEventPredicate.hpp"
#include "corla/ps/queue/detail/EntityOperations.hpp"
#include "corla/ps/queue/detail/PollPredicates.hpp"
#include "corla/ps/queue/detail/QueuedEvent.hpp"
#include "corla/ps/queue/detail/RecyclingPool.hpp"
#include "vantor/corla/ps/Subscriber.hpp"
#include "vantor/corla/qos/QoS.hpp"

namespace vantor::corla::ps::queue::detail {

class AsyncSubscriptionPredicate;

// Every key entity hashes alike, so that instances are told apart by keyEquals alone.
struct STHash {
  std::size_t operator()(const std::shared_ptr<void>&) const noexcept { return 0; }
};

struct STEqual {
  const EntityOperations* entities;
  bool operator()(const std::shared_ptr<void>& a, const std::shared_ptr<void>& b) const {
    return entities->keyEquals(a.get(), b.get());
  }
};

class QueuedSubscriberCore {
 public:
  using EventPtr = std::shared_ptr<QueuedEvent>;
  using Events = std::vector<EventPtr>;

  QueuedSubscriberCore(const QueuedSubscriberCore&) = delete;
  QueuedSubscriberCore& operator=(const QueuedSubscriberCore&) = delete;

  // Called by the subscription handles.
  void removeSyncSubscription(const std::string& uuid);
  void removeAsyncSubscription(const std::string& uuid);

 protected:
  // The last Latency and the last Deadline of the list apply.
  QueuedSubscriberCore(const EntityOperations& entities, const qos::QoSList& qos);
  virtual ~QueuedSubscriberCore();

  // The subscriber's own shared pointer: a callback may drop every other reference.
  virtual std::shared_ptr<QueuedSubscriberCore> sharedCore() = 0;

  void stateCheck() const;
  // Only refuses further use: queued events and subscriptions stay, and delivery goes on.
  void closeQueue();
  // Appends the events taken that have valid data, oldest first.
  void readEvents(std::size_t maxSamples, Events& taken);
  // The oldest event with valid data of the instance of `key` (a T); the events before it are dropped.
  EventPtr readInstanceEvent(const void* key);
  // Appends the events taken, oldest first.
  std::size_t readFilteredEvents(const EventFilter& filter, Events& events, std::size_t maxEvents,
                                 const std::chrono::milliseconds& timeout);
  std::unique_ptr<Subscription> subscribeHandler(EventFilter filter, EventHandler callback);
  std::size_t pollHandlers(std::size_t maxEvents, const std::chrono::milliseconds& timeout);
  std::unique_ptr<Subscription> subscribeAsyncHandler(EventFilter filter, EventHandler callback);
  std::unique_ptr<Subscription> subscribeAsyncNotifier(EventFilter filter, NotifierHandler notifier);
  // Takes one received sample, a shared T or empty; `now` in milliseconds since the epoch.
  void newSample(std::shared_ptr<void> data, double sourceTimestamp, long alive, long now);

 private:
  class ListenerRegistration;
  using Predicate = DataEventPredicate;
  using InstanceMap = std::unordered_map<std::shared_ptr<void>, std::shared_ptr<InstanceQueue>, STHash, STEqual>;

  // --- with the queue mutex held ---
  void acceptSample(std::shared_ptr<void> data, double sourceTimestamp, long alive, long now,
                    PendingDeliveries& deliveries);
  void reportNotAlive(long now, PendingDeliveries& deliveries);
  void addToQueue(std::shared_ptr<void> data, double sourceTimestamp, bool validData,
                  std::optional<InstanceState> state, InstanceEvent instanceEvent,
                  const std::shared_ptr<InstanceQueue>& instance, long now, PendingDeliveries& deliveries);
  bool dispatch(const EventPtr& event, PendingDeliveries& deliveries);
  void internalReadQueue(Predicate& predicate, PendingDeliveries& deliveries);
  void purgeExpired(long now);
  EventList::iterator eraseFromQueue(EventList::iterator position);
  InstanceMap::iterator findInstance(const void* key);
  void filterCheck(const EventFilter& filter) const;

  // --- without the queue mutex ---
  std::unique_ptr<Subscription> asyncSubscriptionInternal(std::shared_ptr<AsyncSubscriptionPredicate> predicate);
  void runDeliveries(const PendingDeliveries& deliveries);
  std::size_t runPollTask(const PollTask& task);

  const EntityOperations& entities_;
  // The memory of the events, used again once the application lets them go.
  const RecyclingPool::Handle eventBlocks_ = createBlockPool(64);
  const std::int32_t instanceLimit_ = 2147483647;
  long latency_ = 0;   // ms; 0: no latency rule
  long deadline_ = 0;  // ms; 0: no deadline rule
  // Milliseconds since the epoch of the last sample; 0 before the first and after a not-alive report.
  long lastSourceTime_ = 0;
  const long maxQueueLength_ = 2147483647;

  mutable std::mutex stateMutex_;
  bool closed_ = false;

  InstanceMap instances_;
  std::mutex queueMutex_;
  EventList queue_;
  std::mutex dispatchMutex_;
  // Asynchronous subscriptions and the temporary listeners of poll and readDataEvents, by UUID.
  std::map<std::string, std::shared_ptr<Predicate>> predicates_;
  SyncSubscriptionMap syncSubscriptions_;
  std::recursive_mutex deliveryMutex_;
  // Under the delivery mutex: the list of the outermost newData, and how deep newData calls nest.
  PendingDeliveries deliveries_;
  int deliveryDepth_ = 0;
};

}  // namespace vantor::corla::ps::queue::detail
