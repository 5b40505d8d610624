#pragma once

#include <memory>
#include <vector>

#include "corla/ps/queue/DataEventImpl.hpp"
#include "vantor/corla/ps/DataEventFilter.hpp"

namespace vantor::corla::ps::queue::detail {

// What a predicate did with an event it was offered.
enum DispatchResult : int {
  NOT_TAKEN = 0,      // offer it to the next predicate
  SEEN = 1,           // leave it queued and offer it to no one else
  TAKEN = 2,          // consumed
  COUNT_REACHED = 3,  // consumed, and the predicate wants no more in this scan
  FINISHED = 4,       // consumed, and the predicate leaves the subscriber
};

// Which kind of party a predicate serves, for the order in which a new event is offered.
enum class PredicateKind : int { kWaiter, kListener, kNotifier };

template <class T, class ST>
class AsyncSubscriptionPredicate;

// An event that an asynchronous subscription took or was told about while the subscriber's locks
// were held; its callback runs once the queue mutex is released.
template <class T, class ST>
struct PendingDelivery {
  std::shared_ptr<AsyncSubscriptionPredicate<T, ST>> subscription;
  std::shared_ptr<DataEventImpl<T, ST>> event;
};

template <class T, class ST>
using PendingDeliveries = std::vector<PendingDelivery<T, ST>>;

// Decides, under the subscriber's queue mutex, what happens to one event. Application callbacks
// are never called from here: a predicate that needs one records it in `deliveries`.
template <class T, class ST>
class DataEventPredicate {
 public:
  using EventPtr = std::shared_ptr<DataEventImpl<T, ST>>;

  // The filter that new subscriptions must not intersect, or null when the predicate holds none.
  virtual const DataEventFilter<T>* getFilter() const { return nullptr; }
  virtual int matchAndProcess(const EventPtr& event, PendingDeliveries<T, ST>& deliveries) = 0;
  virtual ~DataEventPredicate() = default;
  // A waiting read or poll unless overridden.
  virtual PredicateKind kind() const { return PredicateKind::kWaiter; }

  static bool matches(const DataEvent<T>& event, const DataEventFilter<T>& filter) {
    if (const auto& instance = filter.getInstance()) {
      const auto& data = event.getData();
      if (!data || !instance->keyEquals(*data)) return false;
    }
    if (filter.getInstanceState() != ANY_INSTANCE_STATE &&
        filter.getInstanceState() != event.getInstanceState()) {
      return false;
    }
    const auto& events = filter.getInstanceEvents();
    return events.empty() || events.count(event.getInstanceEvent()) != 0;
  }
};

}  // namespace vantor::corla::ps::queue::detail
