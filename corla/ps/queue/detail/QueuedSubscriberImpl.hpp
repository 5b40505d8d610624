#pragma once
// The queue core of a queued subscriber: received samples become data events that are dispatched to
// the subscriptions or queued for reads and polls.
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

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "corla/CorlaException.hpp"
#include "corla/ps/queue/DataEventImpl.hpp"
#include "corla/ps/queue/InstanceQueue.hpp"
#include "corla/ps/queue/NoopLoanedDataEntityImpl.hpp"
#include "corla/ps/queue/detail/AsyncSubscriptionPredicates.hpp"
#include "corla/ps/queue/detail/DataEventPredicate.hpp"
#include "corla/ps/queue/detail/FilterIntersection.hpp"
#include "corla/ps/queue/detail/PollPredicates.hpp"
#include "corla/ps/queue/detail/QueuedSubscription.hpp"
#include "corla/ps/queue/detail/ReadEventsPredicates.hpp"
#include "corla/ps/queue/detail/TimeLimits.hpp"
#include "vantor/corla/ps/Subscriber.hpp"
#include "vantor/corla/qos/QoS.hpp"
#include "vantor/corla/util/util.hpp"

namespace vantor::corla::ps::queue::detail {

template <class T, class ST>
struct STHash {
  std::size_t operator()(const std::unique_ptr<T>&) const noexcept { return 0; }
};

template <class T, class ST>
struct STEqual {
  bool operator()(const std::unique_ptr<T>& a, const std::unique_ptr<T>& b) const { return a->keyEquals(*b); }
};

template <class T, class ST>
class QueuedSubscriberImpl : public Subscriber<T>, public std::enable_shared_from_this<QueuedSubscriberImpl<T, ST>> {
 public:
  using Event = DataEventImpl<T, ST>;
  using EventPtr = std::shared_ptr<Event>;
  using Instance = InstanceQueue<T, ST>;
  using EventCallback = typename Subscriber<T>::EventCallback;
  using NotifierCallback = typename Subscriber<T>::NotifierCallback;

  // The last Latency and the last Deadline of the list apply.
  explicit QueuedSubscriberImpl(const qos::QoSList& qos) {
    for (const auto& element : qos) {
      if (auto latency = dynamic_cast<const qos::Latency*>(element.get())) {
        latency_ = latency->get().count();
      } else if (auto deadline = dynamic_cast<const qos::Deadline*>(element.get())) {
        deadline_ = deadline->get().count();
      }
    }
  }

  std::shared_ptr<T> createDataEntity() override {
    stateCheck();
    return std::make_shared<ST>();
  }

  // Only refuses further use: queued events and subscriptions stay, and delivery goes on.
  void close() override {
    std::lock_guard<std::mutex> lock(stateMutex_);
    closed_ = true;
  }

  std::vector<std::shared_ptr<T>> read(std::size_t maxSamples) override {
    stateCheck();
    std::vector<std::shared_ptr<T>> samples;
    std::lock_guard<std::mutex> lock(queueMutex_);
    purgeExpired(util::currentTimeMillis());
    const std::size_t limit = maxSamples == 0 ? queue_.size() : std::min(maxSamples, queue_.size());
    while (samples.size() < limit && !queue_.empty()) {
      EventPtr event = queue_.front();
      eraseFromQueue(queue_.begin());
      if (event->hasValidData()) samples.push_back(event->getData());
    }
    return samples;
  }

  std::shared_ptr<T> readInstance(const T& instance) override {
    stateCheck();
    std::lock_guard<std::mutex> lock(queueMutex_);
    purgeExpired(util::currentTimeMillis());
    return takeFromInstance(obtainImpl(instance));
  }

  // `data` is checked before anything is taken, so that a wrong one loses no sample.
  bool readInstance(const T& instance, T& data) override {
    stateCheck();
    ST* target = dynamic_cast<ST*>(&data);
    if (!target) {
      throw IllegalStateException("data type for instance or value is incorrect. Not a DDS supported type");
    }
    auto sample = readInstance(instance);
    if (!sample) return false;
    target->copy(*sample);
    return true;
  }

  std::shared_ptr<LoanedDataEntity<T>> loanedRead() override { return loan(read(1)); }

  std::shared_ptr<LoanedDataEntity<T>> loanedReadInstance(const T& instance) override {
    auto sample = readInstance(instance);
    if (!sample) return nullptr;
    return std::make_shared<NoopLoanedDataEntityImpl<T, ST>>(std::move(sample));
  }

  std::size_t readDataEvents(const DataEventFilter<T>& filter, std::vector<std::shared_ptr<DataEvent<T>>>& events,
                             std::size_t maxEvents, const std::chrono::milliseconds& timeout) override {
    stateCheck();
    if (timeout.count() < 0) throw CorlaException("negative timeout given to readDataEvents");
    const auto deadline = deadlineAfter(std::chrono::steady_clock::now(), timeout);
    std::atomic<std::size_t> counter{0};
    ReadEventsWakeup wakeup;
    std::optional<ListenerRegistration> listener;
    {
      std::lock_guard<std::mutex> lock(queueMutex_);
      purgeExpired(util::currentTimeMillis());
      DataEventPredicateReadEvents<T, ST> scan(filter, events, maxEvents, &counter);
      PendingDeliveries<T, ST> none;
      internalReadQueue(scan, none);
      if ((maxEvents != 0 && counter == maxEvents) || timeout.count() == 0) return counter;
      listener.emplace(*this, std::make_shared<DataEventPredicateReadEventsListener<T, ST>>(
                                  filter, events, maxEvents, &counter, wakeup));
    }
    wakeup.waitUntil(deadline);
    listener.reset();
    return counter;
  }

  std::unique_ptr<Subscription> subscribe(const DataEventFilter<T>& filter, EventCallback callback) override {
    stateCheck();
    auto subscription = std::make_shared<SyncSubscription<T, ST>>(filter, std::move(callback));
    std::string uuid = util::newUUID();
    {
      std::lock_guard<std::mutex> lock(queueMutex_);
      filterCheck(filter);
      syncSubscriptions_.emplace(uuid, subscription);
    }
    return std::make_unique<SyncQueuedSubscription<T, ST>>(std::move(uuid), this->shared_from_this());
  }

  std::size_t poll(std::size_t maxEvents, const std::chrono::milliseconds& timeout) override {
    stateCheck();
    const auto start = std::chrono::steady_clock::now();
    if (timeout.count() < 0) throw CorlaException("negative timeout given to poll");
    const auto deadline = deadlineAfter(start, timeout);
    auto keepAlive = this->shared_from_this();  // a callback may drop every other reference
    std::atomic<std::size_t> scanned{0};
    std::atomic<std::size_t> handedOver{0};
    std::vector<PollTask<T, ST>> tasks;
    PollHandOver<T, ST> handOver;
    std::optional<ListenerRegistration> listener;
    {
      std::lock_guard<std::mutex> lock(queueMutex_);
      purgeExpired(util::currentTimeMillis());
      DataEventPredicatePoll<T, ST> scan(maxEvents, &scanned, syncSubscriptions_, tasks);
      PendingDeliveries<T, ST> none;
      internalReadQueue(scan, none);
      if (!((maxEvents != 0 && scanned == maxEvents) || timeout.count() == 0)) {
        handedOver = scanned.load();
        listener.emplace(*this, std::make_shared<DataEventPredicatePollListener<T, ST>>(
                                    maxEvents, &handedOver, syncSubscriptions_, handOver));
      }
    }
    std::size_t delivered = 0;
    for (auto& task : tasks) delivered += runPollTask(task);
    if (!listener) return delivered;

    while (maxEvents == 0 || delivered < maxEvents) {
      std::unique_lock<std::mutex> lock(handOver.mutex);
      if (!handOver.condition.wait_until(lock, deadline, [&] { return !handOver.tasks.empty(); })) break;
      PollTask<T, ST> task = std::move(handOver.tasks.front());
      handOver.tasks.pop_front();
      lock.unlock();
      delivered += runPollTask(task);
    }
    listener.reset();
    // Events handed over after the last wait were taken off the delivery path and are in no queue:
    // deliver them rather than lose them. The listener is gone, so the list no longer grows.
    std::deque<PollTask<T, ST>> late;
    {
      std::lock_guard<std::mutex> lock(handOver.mutex);
      late.swap(handOver.tasks);
    }
    for (auto& task : late) delivered += runPollTask(task);
    return delivered;
  }

  std::unique_ptr<Subscription> subscribeAsync(const DataEventFilter<T>& filter, EventCallback callback) override {
    stateCheck();
    return asyncSubscriptionInternal(
        std::make_shared<DataEventPredicateAsyncSubscriptionListener<T, ST>>(filter, *this, std::move(callback)));
  }

  std::unique_ptr<Subscription> subscribeAsync(const DataEventFilter<T>& filter, NotifierCallback notifier) override {
    stateCheck();
    return asyncSubscriptionInternal(
        std::make_shared<DataEventPredicateAsyncSubscriptionNotifier<T, ST>>(filter, *this, std::move(notifier)));
  }

  // Takes one received sample; `now` in milliseconds since the epoch. See QueuedSubscriber::newData.
  void newData(std::unique_ptr<T> data, double sourceTimestamp, long alive, long now) {
    newSharedData(std::shared_ptr<T>(std::move(data)), sourceTimestamp, alive, now);
  }

  // The same with a sample that is shared already (a transport's recycled entity, say).
  void newSharedData(std::shared_ptr<T> data, double sourceTimestamp, long alive, long now) {
    std::shared_ptr<QueuedSubscriberImpl> keepAlive;  // released after the delivery mutex
    std::lock_guard<std::recursive_mutex> delivering(deliveryMutex_);
    // The outermost call reuses one list, so that a delivery allocates nothing for it; a call from
    // inside a callback (on the same thread) has a list of its own.
    PendingDeliveries<T, ST> nested;
    PendingDeliveries<T, ST>& deliveries = deliveryDepth_ == 0 ? deliveries_ : nested;
    ++deliveryDepth_;
    struct Leave {
      QueuedSubscriberImpl& self;
      PendingDeliveries<T, ST>& deliveries;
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
    keepAlive = this->shared_from_this();  // a callback may drop every other reference
    runDeliveries(deliveries);
  }

 private:
  friend class SyncQueuedSubscription<T, ST>;
  friend class AsyncQueuedSubscription<T, ST>;

  using Predicate = DataEventPredicate<T, ST>;

  // A temporary listener of poll or readDataEvents, in the predicate map for the scope of the call.
  class ListenerRegistration {
   public:
    // Called with the queue mutex held.
    ListenerRegistration(QueuedSubscriberImpl& subscriber, std::shared_ptr<Predicate> listener)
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
    QueuedSubscriberImpl& subscriber_;
    const std::string uuid_;
  };

  void stateCheck() const {
    std::lock_guard<std::mutex> lock(stateMutex_);
    if (closed_) throw IllegalStateException("Subscriber already closed");
  }

  static const ST& obtainImpl(const T& instance) {
    auto impl = dynamic_cast<const ST*>(&instance);
    if (!impl) {
      throw IllegalStateException("data type for instance or value is incorrect. Not a Corla supported type");
    }
    return *impl;
  }

  static std::shared_ptr<LoanedDataEntity<T>> loan(std::vector<std::shared_ptr<T>> samples) {
    if (samples.empty()) return nullptr;
    return std::make_shared<NoopLoanedDataEntityImpl<T, ST>>(std::move(samples.front()));
  }

  // --- with the queue mutex held ---

  void acceptSample(std::shared_ptr<T> data, double sourceTimestamp, long alive, long now,
                    PendingDeliveries<T, ST>& deliveries) {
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

    std::shared_ptr<Instance> instance;
    if (data->hasKey()) {
      state.reset();  // read from the instance
      auto found = findInstance(*data);
      if (found == instances_.end()) {
        instance = std::make_shared<Instance>(data->cloneKey(), alive, instanceLimit_);
        instances_.emplace(data->cloneKey(), instance);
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

  void reportNotAlive(long now, PendingDeliveries<T, ST>& deliveries) {
    if (!instances_.empty()) {
      for (auto& entry : instances_) {
        const auto& instance = entry.second;
        instance->alive = 0;
        addToQueue(instance->key->cloneKey(), 0.0, false, std::nullopt, NO_LONGER_ALIVE, instance, now, deliveries);
      }
    } else if (lastSourceTime_ != 0) {
      addToQueue(nullptr, 0.0, false, NOT_ALIVE, NO_LONGER_ALIVE, nullptr, now, deliveries);
    }
    lastSourceTime_ = 0;
  }

  void addToQueue(std::shared_ptr<T> data, double sourceTimestamp, bool validData, std::optional<InstanceState> state,
                  InstanceEvent instanceEvent, const std::shared_ptr<Instance>& instance, long now,
                  PendingDeliveries<T, ST>& deliveries) {
    auto event = std::make_shared<Event>(std::move(data), sourceTimestamp, validData, state,
                                         instanceEvent, instance);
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

  // Who is offered a new event first: the asynchronous listeners, which must never lose an event
  // they match; then the waiting poll and readDataEvents calls; last the notifiers, which are told
  // only of an event that is queued. Within a rank, UUID order.
  enum DispatchRank : int { kListenerRank = 0, kWaiterRank = 1, kNotifierRank = 2, kRanks = 3 };

  static int dispatchRank(const Predicate& predicate) {
    switch (predicate.kind()) {
      case PredicateKind::kListener:
        return kListenerRank;
      case PredicateKind::kNotifier:
        return kNotifierRank;
      default:
        return kWaiterRank;
    }
  }

  // Offers a new event to the predicates by rank; true when one of them took it. A notifier that
  // saw it (SEEN) leaves it queued and ends the offer.
  bool dispatch(const EventPtr& event, PendingDeliveries<T, ST>& deliveries) {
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
  void internalReadQueue(Predicate& predicate, PendingDeliveries<T, ST>& deliveries) {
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
  void purgeExpired(long now) {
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

  typename EventList<T, ST>::iterator eraseFromQueue(typename EventList<T, ST>::iterator position) {
    const EventPtr& event = *position;
    event->removeFromInstanceQueue();
    event->takeQueuePosition();
    return queue_.erase(position);
  }

  typename std::unordered_map<std::unique_ptr<T>, std::shared_ptr<Instance>, STHash<T, ST>, STEqual<T, ST>>::iterator
  findInstance(const T& key) {
    return std::find_if(instances_.begin(), instances_.end(),
                        [&key](const auto& entry) { return entry.first->keyEquals(key); });
  }

  // The oldest valid sample of the instance; the events before it are dropped.
  std::shared_ptr<T> takeFromInstance(const ST& key) {
    auto found = findInstance(key);
    if (found == instances_.end()) return nullptr;
    auto& events = found->second->events;
    std::shared_ptr<T> sample;
    while (!sample && !events.empty()) {
      EventPtr event = events.front();
      event->removeFromInstanceQueue();
      if (auto position = event->takeQueuePosition()) queue_.erase(*position);
      if (event->hasValidData()) sample = event->getData();
    }
    if (events.empty()) instances_.erase(found);
    return sample;
  }

  void filterCheck(const DataEventFilter<T>& filter) const {
    if (syncSubscriptions_.empty() && predicates_.empty()) return;
    if (matchesEverything(filter)) throw std::runtime_error("filter intersection");
    for (const auto& entry : syncSubscriptions_) {
      if (filtersIntersect(filter, entry.second->filter)) throw std::runtime_error("filter intersection");
    }
    for (const auto& entry : predicates_) {
      const DataEventFilter<T>* existing = entry.second->getFilter();
      if (existing && filtersIntersect(filter, *existing)) throw std::runtime_error("filter intersection");
    }
  }

  // --- without the queue mutex ---

  std::unique_ptr<Subscription> asyncSubscriptionInternal(std::shared_ptr<AsyncSubscriptionPredicate<T, ST>> predicate) {
    auto keepAlive = this->shared_from_this();  // a callback may drop every other reference
    PendingDeliveries<T, ST> deliveries;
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
    return std::make_unique<AsyncQueuedSubscription<T, ST>>(std::move(uuid), std::move(keepAlive));
  }

  // Runs the callbacks decided under the queue mutex, in order; the delivery mutex is held. The
  // first exception that a callback lets through is raised once all of them have run.
  void runDeliveries(const PendingDeliveries<T, ST>& deliveries) {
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
  std::size_t runPollTask(const PollTask<T, ST>& task) {
    if (!task.subscription->active) return 0;
    try {
      task.subscription->callback(*this, *task.event);
    } catch (...) {
    }
    return 1;
  }

  void removeSyncSubscription(const std::string& uuid) {
    std::shared_ptr<SyncSubscription<T, ST>> removed;  // its callback goes after the lock
    std::lock_guard<std::mutex> lock(queueMutex_);
    auto it = syncSubscriptions_.find(uuid);
    if (it == syncSubscriptions_.end()) return;
    removed = std::move(it->second);
    syncSubscriptions_.erase(it);
    removed->active = false;
  }

  void removeAsyncSubscription(const std::string& uuid) {
    std::shared_ptr<Predicate> removed;  // its callback goes after the locks
    std::lock_guard<std::recursive_mutex> delivering(deliveryMutex_);
    std::lock_guard<std::mutex> lock(queueMutex_);
    auto it = predicates_.find(uuid);
    if (it == predicates_.end()) return;
    removed = std::move(it->second);
    predicates_.erase(it);
    if (auto subscription = std::dynamic_pointer_cast<AsyncSubscriptionPredicate<T, ST>>(removed)) {
      subscription->deactivate();
    }
  }

  const std::int32_t instanceLimit_ = 2147483647;
  long latency_ = 0;   // ms; 0: no latency rule
  long deadline_ = 0;  // ms; 0: no deadline rule
  // Milliseconds since the epoch of the last sample; 0 before the first and after a not-alive report.
  long lastSourceTime_ = 0;
  const long maxQueueLength_ = 2147483647;

  mutable std::mutex stateMutex_;
  bool closed_ = false;

  std::unordered_map<std::unique_ptr<T>, std::shared_ptr<Instance>, STHash<T, ST>, STEqual<T, ST>> instances_;
  std::mutex queueMutex_;
  EventList<T, ST> queue_;
  std::mutex dispatchMutex_;
  // Asynchronous subscriptions and the temporary listeners of poll and readDataEvents, by UUID.
  std::map<std::string, std::shared_ptr<Predicate>> predicates_;
  SyncSubscriptionMap<T, ST> syncSubscriptions_;
  std::recursive_mutex deliveryMutex_;
  // Under the delivery mutex: the list of the outermost newData, and how deep newData calls nest.
  PendingDeliveries<T, ST> deliveries_;
  int deliveryDepth_ = 0;
};

}  // namespace vantor::corla::ps::queue::detail
