#include "corla/ps/queue/detail/QueuedSubscriberCore.hpp"

#include <algorithm>
#include <atomic>
#include <deque>
#include <exception>
#include <iterator>
#include <stdexcept>

#include "corla/CorlaException.hpp"
#include "corla/ps/queue/detail/AsyncSubscriptionPredicates.hpp"
#include "corla/ps/queue/detail/FilterIntersection.hpp"
#include "corla/ps/queue/detail/QueuedSubscription.hpp"
#include "corla/ps/queue/detail/ReadEventsPredicates.hpp"
#include "corla/ps/queue/detail/TimeLimits.hpp"
#include "vantor/corla/util/util.hpp"

namespace vantor::corla::ps::queue::detail {

// A temporary listener of poll or readDataEvents, in the predicate map for the scope of the call.
class QueuedSubscriberCore::ListenerRegistration {
 public:
  // Called with the queue mutex held.
  ListenerRegistration(QueuedSubscriberCore& subscriber, std::shared_ptr<Predicate> listener)
      : subscriber_(subscriber), uuid_(util::newUUID()) {
    subscriber_.predicates_.emplace(uuid_, std::move(listener));
  }
  ~ListenerRegistration() {
    std::shared_ptr<Predicate> removed;
    std::lock_guard<std::mutex> lock(subscriber_.queueMutex_);
    auto it = subscriber_.predicates_.find(uuid_);
    if (it == subscriber_.predicates_.end()) return;  // the dispatch removed it when it finished
    removed = std::move(it->second);
    subscriber_.predicates_.erase(it);
  }
  ListenerRegistration(const ListenerRegistration&) = delete;
  ListenerRegistration& operator=(const ListenerRegistration&) = delete;

 private:
  QueuedSubscriberCore& subscriber_;
  const std::string uuid_;
};

QueuedSubscriberCore::QueuedSubscriberCore(const EntityOperations& entities, const qos::QoSList& qos)
    : entities_(entities), instances_(0, STHash{}, STEqual{&entities}) {
  for (const auto& element : qos) {
    if (auto latency = dynamic_cast<const qos::Latency*>(element.get())) {
      latency_ = latency->get().count();
    } else if (auto deadline = dynamic_cast<const qos::Deadline*>(element.get())) {
      deadline_ = deadline->get().count();
    }
  }
}

QueuedSubscriberCore::~QueuedSubscriberCore() = default;

void QueuedSubscriberCore::stateCheck() const {
  std::lock_guard<std::mutex> lock(stateMutex_);
  if (closed_) throw IllegalStateException("Subscriber already closed");
}

void QueuedSubscriberCore::closeQueue() {
  std::lock_guard<std::mutex> lock(stateMutex_);
  closed_ = true;
}

void QueuedSubscriberCore::readEvents(std::size_t maxSamples, Events& taken) {
  stateCheck();
  std::lock_guard<std::mutex> lock(queueMutex_);
  purgeExpired(util::currentTimeMillis());
  const std::size_t limit = maxSamples == 0 ? queue_.size() : std::min(maxSamples, queue_.size());
  std::size_t samples = 0;
  while (samples < limit && !queue_.empty()) {
    EventPtr event = queue_.front();
    eraseFromQueue(queue_.begin());
    if (event->hasValidData()) {
      taken.push_back(std::move(event));
      ++samples;
    }
  }
}

QueuedSubscriberCore::EventPtr QueuedSubscriberCore::readInstanceEvent(const void* key) {
  stateCheck();
  std::lock_guard<std::mutex> lock(queueMutex_);
  purgeExpired(util::currentTimeMillis());
  auto found = findInstance(key);
  if (found == instances_.end()) return nullptr;
  auto& events = found->second->events;
  EventPtr sample;
  while (!sample && !events.empty()) {
    EventPtr event = events.front();
    event->removeFromInstanceQueue();
    if (auto position = event->takeQueuePosition()) queue_.erase(*position);
    if (event->hasValidData()) sample = std::move(event);
  }
  if (events.empty()) instances_.erase(found);
  return sample;
}

std::size_t QueuedSubscriberCore::readFilteredEvents(const EventFilter& filter, Events& events, std::size_t maxEvents,
                                                     const std::chrono::milliseconds& timeout) {
  stateCheck();
  if (timeout.count() < 0) throw CorlaException("negative timeout given to readDataEvents");
  const auto deadline = deadlineAfter(std::chrono::steady_clock::now(), timeout);
  std::atomic<std::size_t> counter{0};
  ReadEventsWakeup wakeup;
  std::optional<ListenerRegistration> listener;
  {
    std::lock_guard<std::mutex> lock(queueMutex_);
    purgeExpired(util::currentTimeMillis());
    DataEventPredicateReadEvents scan(entities_, filter, events, maxEvents, &counter);
    PendingDeliveries none;
    internalReadQueue(scan, none);
    if ((maxEvents != 0 && counter == maxEvents) || timeout.count() == 0) return counter;
    listener.emplace(*this, std::make_shared<DataEventPredicateReadEventsListener>(entities_, filter, events, maxEvents,
                                                                                   &counter, wakeup));
  }
  wakeup.waitUntil(deadline);
  listener.reset();
  return counter;
}

std::unique_ptr<Subscription> QueuedSubscriberCore::subscribeHandler(EventFilter filter, EventHandler callback) {
  stateCheck();
  auto subscription = std::make_shared<SyncSubscription>(std::move(filter), std::move(callback));
  std::string uuid = util::newUUID();
  {
    std::lock_guard<std::mutex> lock(queueMutex_);
    filterCheck(subscription->filter);
    syncSubscriptions_.emplace(uuid, subscription);
  }
  return std::make_unique<SyncQueuedSubscription>(std::move(uuid), sharedCore());
}

std::size_t QueuedSubscriberCore::pollHandlers(std::size_t maxEvents, const std::chrono::milliseconds& timeout) {
  stateCheck();
  const auto start = std::chrono::steady_clock::now();
  if (timeout.count() < 0) throw CorlaException("negative timeout given to poll");
  const auto deadline = deadlineAfter(start, timeout);
  auto keepAlive = sharedCore();  // a callback may drop every other reference
  std::atomic<std::size_t> scanned{0};
  std::atomic<std::size_t> handedOver{0};
  std::vector<PollTask> tasks;
  PollHandOver handOver;
  std::optional<ListenerRegistration> listener;
  {
    std::lock_guard<std::mutex> lock(queueMutex_);
    purgeExpired(util::currentTimeMillis());
    DataEventPredicatePoll scan(entities_, maxEvents, &scanned, syncSubscriptions_, tasks);
    PendingDeliveries none;
    internalReadQueue(scan, none);
    if (!((maxEvents != 0 && scanned == maxEvents) || timeout.count() == 0)) {
      handedOver = scanned.load();
      listener.emplace(*this, std::make_shared<DataEventPredicatePollListener>(entities_, maxEvents, &handedOver,
                                                                               syncSubscriptions_, handOver));
    }
  }
  std::size_t delivered = 0;
  for (auto& task : tasks) delivered += runPollTask(task);
  if (!listener) return delivered;

  while (maxEvents == 0 || delivered < maxEvents) {
    std::unique_lock<std::mutex> lock(handOver.mutex);
    if (!handOver.condition.wait_until(lock, deadline, [&] { return !handOver.tasks.empty(); })) break;
    PollTask task = std::move(handOver.tasks.front());
    handOver.tasks.pop_front();
    lock.unlock();
    delivered += runPollTask(task);
  }
  listener.reset();
  // Events handed over after the last wait were taken off the delivery path and are in no queue:
  // deliver them rather than lose them. The listener is gone, so the list no longer grows.
  std::deque<PollTask> late;
  {
    std::lock_guard<std::mutex> lock(handOver.mutex);
    late.swap(handOver.tasks);
  }
  for (auto& task : late) delivered += runPollTask(task);
  return delivered;
}

std::unique_ptr<Subscription> QueuedSubscriberCore::subscribeAsyncHandler(EventFilter filter, EventHandler callback) {
  stateCheck();
  return asyncSubscriptionInternal(
      std::make_shared<DataEventPredicateAsyncSubscriptionListener>(entities_, std::move(filter), std::move(callback)));
}

std::unique_ptr<Subscription> QueuedSubscriberCore::subscribeAsyncNotifier(EventFilter filter,
                                                                           NotifierHandler notifier) {
  stateCheck();
  return asyncSubscriptionInternal(
      std::make_shared<DataEventPredicateAsyncSubscriptionNotifier>(entities_, std::move(filter), std::move(notifier)));
}

void QueuedSubscriberCore::newSample(std::shared_ptr<void> data, double sourceTimestamp, long alive, long now) {
  std::shared_ptr<QueuedSubscriberCore> keepAlive;  // released after the delivery mutex
  std::lock_guard<std::recursive_mutex> delivering(deliveryMutex_);
  // The outermost call reuses one list, so that a delivery allocates nothing for it; a call from
  // inside a callback (on the same thread) has a list of its own.
  PendingDeliveries nested;
  PendingDeliveries& deliveries = deliveryDepth_ == 0 ? deliveries_ : nested;
  ++deliveryDepth_;
  struct Leave {
    QueuedSubscriberCore& self;
    PendingDeliveries& deliveries;
    ~Leave() {
      deliveries.clear();
      --self.deliveryDepth_;
    }
  } leave{*this, deliveries};
  {
    std::lock_guard<std::mutex> lock(queueMutex_);
    acceptSample(std::move(data), sourceTimestamp, alive, now, deliveries);
  }
  if (deliveries.empty()) return;
  keepAlive = sharedCore();  // a callback may drop every other reference
  runDeliveries(deliveries);
}

void QueuedSubscriberCore::acceptSample(std::shared_ptr<void> data, double sourceTimestamp, long alive, long now,
                                        PendingDeliveries& deliveries) {
  std::optional<InstanceState> state;
  InstanceEvent event;
  if (alive != 0) {
    state = ALIVE;
    event = lastSourceTime_ != 0 ? NEXT_SAMPLE : FIRST_SAMPLE;
    if (!data) {  // a sample without valid data: no rules, no instance
      addToQueue(nullptr, sourceTimestamp, true, state, event, nullptr, now, deliveries);
      return;
    }
  } else {
    state = NOT_ALIVE;
    event = NO_LONGER_ALIVE;
    if (!data) {
      reportNotAlive(now, deliveries);
      return;
    }
  }

  std::shared_ptr<InstanceQueue> instance;
  if (entities_.hasKey(data.get())) {
    state.reset();  // read from the instance
    auto found = findInstance(data.get());
    if (found == instances_.end()) {
      instance = std::make_shared<InstanceQueue>(entities_.cloneKey(data.get()), alive, instanceLimit_);
      instances_.emplace(entities_.cloneKey(data.get()), instance);
      event = alive != 0 ? FIRST_SAMPLE : NO_LONGER_ALIVE;
    } else {
      instance = found->second;
      event = alive == 0 ? NO_LONGER_ALIVE : (instance->alive == 1 ? NEXT_SAMPLE : FIRST_SAMPLE);
      instance->alive = alive;
    }
  }

  const long sampleTime = util::timestampFromDouble(sourceTimestamp);
  lastSourceTime_ = sampleTime;  // a dropped sample still counts as seen
  if (latency_ != 0 && saturatingSub(now, sampleTime) > latency_) return;
  if (deadline_ != 0 && saturatingAdd(sampleTime, deadline_) < now) return;
  addToQueue(std::move(data), sourceTimestamp, true, state, event, instance, now, deliveries);
}

void QueuedSubscriberCore::reportNotAlive(long now, PendingDeliveries& deliveries) {
  if (!instances_.empty()) {
    for (auto& entry : instances_) {
      const auto& instance = entry.second;
      instance->alive = 0;
      addToQueue(entities_.cloneKey(instance->key.get()), 0.0, false, std::nullopt, NO_LONGER_ALIVE, instance, now,
                 deliveries);
    }
  } else if (lastSourceTime_ != 0) {
    addToQueue(nullptr, 0.0, false, NOT_ALIVE, NO_LONGER_ALIVE, nullptr, now, deliveries);
  }
  lastSourceTime_ = 0;
}

void QueuedSubscriberCore::addToQueue(std::shared_ptr<void> data, double sourceTimestamp, bool validData,
                                      std::optional<InstanceState> state, InstanceEvent instanceEvent,
                                      const std::shared_ptr<InstanceQueue>& instance, long now,
                                      PendingDeliveries& deliveries) {
  EventPtr event =
      entities_.makeEvent(*eventBlocks_, std::move(data), sourceTimestamp, validData, state, instanceEvent, instance);
  if (dispatch(event, deliveries)) return;
  purgeExpired(now);
  if (static_cast<long>(queue_.size()) >= maxQueueLength_) return;
  if (instance && instance->events.size() >= static_cast<std::size_t>(instance->limit)) return;
  queue_.push_back(event);
  event->setQueuePosition(std::prev(queue_.end()));
  if (instance) {
    instance->events.push_back(event);
    event->setInstancePosition(std::prev(instance->events.end()));
  }
}

namespace {

// Who is offered a new event first: the asynchronous listeners, which must never lose an event
// they match; then the waiting poll and readDataEvents calls; last the notifiers, which are told
// only of an event that is queued. Within a rank, UUID order.
enum DispatchRank : int { kListenerRank = 0, kWaiterRank = 1, kNotifierRank = 2, kRanks = 3 };

int dispatchRank(const DataEventPredicate& predicate) {
  switch (predicate.kind()) {
    case PredicateKind::kListener:
      return kListenerRank;
    case PredicateKind::kNotifier:
      return kNotifierRank;
    default:
      return kWaiterRank;
  }
}

}  // namespace

// Offers a new event to the predicates by rank; true when one of them took it. A notifier that
// saw it (SEEN) leaves it queued and ends the offer.
bool QueuedSubscriberCore::dispatch(const EventPtr& event, PendingDeliveries& deliveries) {
  std::lock_guard<std::mutex> lock(dispatchMutex_);
  if (predicates_.empty()) return false;
  for (int rank = 0; rank < kRanks; ++rank) {
    for (auto it = predicates_.begin(); it != predicates_.end(); ++it) {
      if (dispatchRank(*it->second) != rank) continue;
      switch (it->second->matchAndProcess(event, deliveries)) {
        case SEEN:
          return false;
        case TAKEN:
        case COUNT_REACHED:
          return true;
        case FINISHED:
          predicates_.erase(it);
          return true;
        default:
          break;
      }
    }
  }
  return false;
}

// Offers the queued events, oldest first, to a predicate of a read, poll or new subscription.
void QueuedSubscriberCore::internalReadQueue(Predicate& predicate, PendingDeliveries& deliveries) {
  for (auto it = queue_.begin(); it != queue_.end();) {
    switch (predicate.matchAndProcess(*it, deliveries)) {
      case TAKEN:
        it = eraseFromQueue(it);
        break;
      case COUNT_REACHED:
        eraseFromQueue(it);
        return;
      case SEEN:
        return;
      default:
        ++it;
    }
  }
}

// Removes events older than the deadline from the front of the queue, up to the first one that
// is not. Not-alive reports carry no source time and stay readable.
void QueuedSubscriberCore::purgeExpired(long now) {
  if (deadline_ == 0) return;
  const double limit = util::timestampToDouble(saturatingSub(now, deadline_));
  for (auto it = queue_.begin(); it != queue_.end();) {
    if (!(*it)->hasSourceTimestamp()) {
      ++it;
      continue;
    }
    if (!((*it)->getSourceTimestamp() < limit)) break;
    it = eraseFromQueue(it);
  }
}

EventList::iterator QueuedSubscriberCore::eraseFromQueue(EventList::iterator position) {
  const EventPtr& event = *position;
  event->removeFromInstanceQueue();
  event->takeQueuePosition();
  return queue_.erase(position);
}

QueuedSubscriberCore::InstanceMap::iterator QueuedSubscriberCore::findInstance(const void* key) {
  return std::find_if(instances_.begin(), instances_.end(),
                      [this, key](const auto& entry) { return entities_.keyEquals(entry.first.get(), key); });
}

void QueuedSubscriberCore::filterCheck(const EventFilter& filter) const {
  if (syncSubscriptions_.empty() && predicates_.empty()) return;
  if (matchesEverything(filter)) throw std::runtime_error("filter intersection");
  for (const auto& entry : syncSubscriptions_) {
    if (filtersIntersect(entities_, filter, entry.second->filter)) throw std::runtime_error("filter intersection");
  }
  for (const auto& entry : predicates_) {
    const EventFilter* existing = entry.second->getFilter();
    if (existing && filtersIntersect(entities_, filter, *existing)) throw std::runtime_error("filter intersection");
  }
}

std::unique_ptr<Subscription> QueuedSubscriberCore::asyncSubscriptionInternal(
    std::shared_ptr<AsyncSubscriptionPredicate> predicate) {
  auto keepAlive = sharedCore();  // a callback may drop every other reference
  PendingDeliveries deliveries;
  std::string uuid = util::newUUID();
  std::lock_guard<std::recursive_mutex> delivering(deliveryMutex_);
  {
    std::lock_guard<std::mutex> lock(queueMutex_);
    filterCheck(*predicate->getFilter());
    purgeExpired(util::currentTimeMillis());
    internalReadQueue(*predicate, deliveries);
    predicates_.emplace(uuid, predicate);
  }
  try {
    runDeliveries(deliveries);
  } catch (...) {
    // Only a notifier's own failure gets here; the subscription is then not made.
    std::lock_guard<std::mutex> lock(queueMutex_);
    predicates_.erase(uuid);
    predicate->deactivate();
    throw;
  }
  return std::make_unique<AsyncQueuedSubscription>(std::move(uuid), std::move(keepAlive));
}

// Runs the callbacks decided under the queue mutex, in order; the delivery mutex is held. The
// first exception that a callback lets through is raised once all of them have run.
void QueuedSubscriberCore::runDeliveries(const PendingDeliveries& deliveries) {
  std::exception_ptr failure;
  for (const auto& delivery : deliveries) {
    try {
      delivery.subscription->deliver(*delivery.event);
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  if (failure) std::rethrow_exception(failure);
}

// 1 when the callback ran; every exception of a polled callback is swallowed.
std::size_t QueuedSubscriberCore::runPollTask(const PollTask& task) {
  if (!task.subscription->active) return 0;
  try {
    task.subscription->callback(*task.event);
  } catch (...) {
  }
  return 1;
}

void QueuedSubscriberCore::removeSyncSubscription(const std::string& uuid) {
  std::shared_ptr<SyncSubscription> removed;  // its callback goes after the lock
  std::lock_guard<std::mutex> lock(queueMutex_);
  auto it = syncSubscriptions_.find(uuid);
  if (it == syncSubscriptions_.end()) return;
  removed = std::move(it->second);
  syncSubscriptions_.erase(it);
  removed->active = false;
}

void QueuedSubscriberCore::removeAsyncSubscription(const std::string& uuid) {
  std::shared_ptr<Predicate> removed;  // its callback goes after the locks
  std::lock_guard<std::recursive_mutex> delivering(deliveryMutex_);
  std::lock_guard<std::mutex> lock(queueMutex_);
  auto it = predicates_.find(uuid);
  if (it == predicates_.end()) return;
  removed = std::move(it->second);
  predicates_.erase(it);
  if (auto subscription = std::dynamic_pointer_cast<AsyncSubscriptionPredicate>(removed)) {
    subscription->deactivate();
  }
}

}  // namespace vantor::corla::ps::queue::detail
