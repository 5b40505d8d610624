/*
 * Converts at the border of the core and leaves queueing to it: T is the interface applications
 * see, ST the concrete type behind it. Samples enter through newData or newSharedData and travel
 * on as untyped pointers; kEntities gives the core the key operations and the event factory for
 * them. Reads and callbacks cast the resulting events back to Event. An object has to be owned by
 * a shared_ptr, because sharedCore shares that ownership.
 */
#pragma once
// The typed face of the queue core (QueuedSubscriberCore, whose header gives the locks and the
// delivery guarantees): it turns entities, filters, events and callbacks between T and the core's
// untyped forms, and does nothing else.

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "corla/CorlaException.hpp"
#include "corla/ps/queue/DataEventImpl.hpp"
#include "corla/ps/queue/InstanceQueue.hpp"
#include "corla/ps/queue/NoopLoanedDataEntityImpl.hpp"
#include "corla/ps/queue/detail/QueuedSubscriberCore.hpp"
#include "vantor/corla/ps/Subscriber.hpp"
#include "vantor/corla/qos/QoS.hpp"

namespace vantor::corla::ps::queue::detail {

template <class T, class ST>
class QueuedSubscriberImpl : public Subscriber<T>,
                             public std::enable_shared_from_this<QueuedSubscriberImpl<T, ST>>,
                             private QueuedSubscriberCore {
 public:
  using Event = DataEventImpl<T, ST>;
  using EventCallback = typename Subscriber<T>::EventCallback;
  using NotifierCallback = typename Subscriber<T>::NotifierCallback;

  explicit QueuedSubscriberImpl(const qos::QoSList& qos) : QueuedSubscriberCore(kEntities, qos) {}

  std::shared_ptr<T> createDataEntity() override {
    stateCheck();
    return std::make_shared<ST>();
  }

  void close() override { closeQueue(); }

  std::vector<std::shared_ptr<T>> read(std::size_t maxSamples) override {
    Events taken;
    readEvents(maxSamples, taken);
    std::vector<std::shared_ptr<T>> samples;
    samples.reserve(taken.size());
    // Each returned pointer shares ownership of its sample, so the samples outlive the events,
    // which are dropped with `taken` on return.
    for (const auto& event : taken) samples.push_back(typed(*event).getData());
    return samples;
  }

  std::shared_ptr<T> readInstance(const T& instance) override {
    stateCheck();
    // Bound as a T although obtainImpl returns an ST: the core gets the bare address and entity()
    // casts it back to T, and the address of the ST object may differ from that of its T part.
    const T& key = obtainImpl(instance);
    auto event = readInstanceEvent(&key);
    return event ? typed(*event).getData() : nullptr;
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
    Events taken;
    const std::size_t count = readFilteredEvents(untyped(filter), taken, maxEvents, timeout);
    // Events are appended, and what the caller's vector already holds stays: with 2 events in it
    // and 3 taken, room is made for 5.
    events.reserve(events.size() + taken.size());
    for (auto& event : taken) events.push_back(std::static_pointer_cast<Event>(std::move(event)));
    return count;
  }

  std::unique_ptr<Subscription> subscribe(const DataEventFilter<T>& filter, EventCallback callback) override {
    return subscribeHandler(untyped(filter), handler(std::move(callback)));
  }

  std::size_t poll(std::size_t maxEvents, const std::chrono::milliseconds& timeout) override {
    return pollHandlers(maxEvents, timeout);
  }

  std::unique_ptr<Subscription> subscribeAsync(const DataEventFilter<T>& filter, EventCallback callback) override {
    return subscribeAsyncHandler(untyped(filter), handler(std::move(callback)));
  }

  std::unique_ptr<Subscription> subscribeAsync(const DataEventFilter<T>& filter, NotifierCallback notifier) override {
    // The notifier gets the subscriber and no event, so it has to read the samples itself.
    return subscribeAsyncNotifier(untyped(filter), [this, notifier = std::move(notifier)] { notifier(*this); });
  }

  // Takes one received sample; `now` in milliseconds since the epoch. See QueuedSubscriber::newData.
  void newData(std::unique_ptr<T> data, double sourceTimestamp, long alive, long now) {
    // The shared_ptr is made for T, so the sample is still deleted as a T when its last owner
    // knows it only as untyped data.
    newSample(std::shared_ptr<T>(std::move(data)), sourceTimestamp, alive, now);
  }

  // The same with a sample that is shared already (a transport's recycled entity, say).
  void newSharedData(std::shared_ptr<T> data, double sourceTimestamp, long alive, long now) {
    newSample(std::move(data), sourceTimestamp, alive, now);
  }

 private:
  // Every untyped entity of the core is a T.
  static const T& entity(const void* untyped) { return *static_cast<const T*>(untyped); }
  // Unchecked: it holds because the core's events are made by makeEvent, which builds nothing but
  // Event objects.
  static const Event& typed(const QueuedEvent& event) { return static_cast<const Event&>(event); }

  // The event and its control block share one pooled block. allocate_shared rebinds the allocator
  // to its own combined type, so the size the pool sees is larger than sizeof(Event).
  static std::shared_ptr<QueuedEvent> makeEvent(RecyclingPool& blocks, std::shared_ptr<void> data,
                                                double sourceTimestamp, bool validData,
                                                std::optional<InstanceState> state, InstanceEvent event,
                                                const std::shared_ptr<InstanceQueue>& instance) {
    return std::allocate_shared<Event>(PooledAllocator<Event>(blocks), std::static_pointer_cast<T>(std::move(data)),
                                       sourceTimestamp, validData, state, event, instance);
  }

  // Built at compile time with static storage, so it is ready when the constructor hands it to the
  // base and outlives each subscriber.
  static constexpr EntityOperations kEntities{
      [](const void* e) { return entity(e).hasKey(); },
      [](const void* e, const void* other) { return entity(e).keyEquals(entity(other)); },
      [](const void* e) -> std::shared_ptr<void> { return std::shared_ptr<T>(entity(e).cloneKey()); },
      &makeEvent,
  };

  // The core is a private base: shared_ptr cannot convert to it, so it shares ownership instead.
  std::shared_ptr<QueuedSubscriberCore> sharedCore() override {
    // The aliasing constructor shares the owner's count while pointing at the base part.
    // shared_from_this throws when no shared_ptr owns the object, so this must not run during
    // construction or destruction.
    return std::shared_ptr<QueuedSubscriberCore>(this->shared_from_this(), static_cast<QueuedSubscriberCore*>(this));
  }

  static EventFilter untyped(const DataEventFilter<T>& filter) {
    return EventFilter{filter.getInstance(), filter.getInstanceState(), filter.getInstanceEvents()};
  }

  // The handler holds a plain `this` and does not keep the subscriber alive, so it must not run
  // once the subscriber is gone.
  EventHandler handler(EventCallback callback) {
    return [this, callback = std::move(callback)](const QueuedEvent& event) { callback(*this, typed(event)); };
  }

  // Refuses another implementation of T by throwing, even though it offers the same interface.
  static const ST& obtainImpl(const T& instance) {
    auto impl = dynamic_cast<const ST*>(&instance);
    if (!impl) {
      throw IllegalStateException("data type for instance or value is incorrect. Not a Corla supported type");
    }
    return *impl;
  }

  // Wraps the first sample only, which is enough for loanedRead, as it asks for at most one; no
  // sample gives null, not an empty loan.
  static std::shared_ptr<LoanedDataEntity<T>> loan(std::vector<std::shared_ptr<T>> samples) {
    if (samples.empty()) return nullptr;
    return std::make_shared<NoopLoanedDataEntityImpl<T, ST>>(std::move(samples.front()));
  }
};

}  // namespace vantor::corla::ps::queue::detail
