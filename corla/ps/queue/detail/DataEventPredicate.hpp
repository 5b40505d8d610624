#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "corla/ps/queue/detail/EntityOperations.hpp"
#include "corla/ps/queue/detail/QueuedEvent.hpp"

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

// The application's callbacks as the typed layer hands them over: bound to the subscriber, taking
// the event as the typed event it is.
using EventHandler = std::function<void(const QueuedEvent&)>;
using NotifierHandler = std::function<void()>;

class AsyncSubscriptionPredicate;

// An event that an asynchronous subscription took or was told about while the subscriber's locks
// were held; its callback runs once the queue mutex is released.
struct PendingDelivery {
  std::shared_ptr<AsyncSubscriptionPredicate> subscription;
  std::shared_ptr<QueuedEvent> event;
};

using PendingDeliveries = std::vector<PendingDelivery>;

// Decides, under the subscriber's queue mutex, what happens to one event. Application callbacks
// are never called from here: a predicate that needs one records it in `deliveries`.
class DataEventPredicate {
 public:
  using EventPtr = std::shared_ptr<QueuedEvent>;

  // The filter that new subscriptions must not intersect, or null when the predicate holds none.
  virtual const EventFilter* getFilter() const { return nullptr; }
  virtual int matchAndProcess(const EventPtr& event, PendingDeliveries& deliveries) = 0;
  virtual ~DataEventPredicate() = default;
  // A waiting read or poll unless overridden.
  virtual PredicateKind kind() const { return PredicateKind::kWaiter; }

  static bool matches(const EntityOperations& entities, const QueuedEvent& event, const EventFilter& filter);
};

}  // namespace vantor::corla::ps::queue::detail
