/*
 * Records matching events while the queue decides about them; the application's callbacks run
 * later, through deliver(), and differ in which exceptions they let out.
 */
#include "corla/ps/queue/detail/AsyncSubscriptionPredicates.hpp"

#include <exception>
#include <iostream>
#include <stdexcept>
#include <string>

namespace vantor::corla::ps::queue::detail {

int AsyncSubscriptionPredicate::matchAndProcess(const EventPtr& event, PendingDeliveries& deliveries) {
  if (!matches(entities_, *event, filter_)) return NOT_TAKEN;
  // The shared pointers keep predicate and event alive until delivery, even if the queue drops
  // them first.
  deliveries.push_back({shared_from_this(), event});
  // A listener answers TAKEN, a notifier SEEN, which leaves the event queued.
  return resultOnMatch();
}

// Exceptions other than runtime errors go back to whoever delivered the event.
void DataEventPredicateAsyncSubscriptionNotifier::invoke(const QueuedEvent&) {
  try {
    notifier_();
  } catch (const std::runtime_error& e) {
    std::cerr << (std::string("Exception occurred in notifier: ") + e.what() + "\n");
  }
}

// Whatever the callback throws is logged and does not reach the deliverer.
void DataEventPredicateAsyncSubscriptionListener::invoke(const QueuedEvent& event) {
  try {
    callback_(event);
  } catch (const std::exception& e) {
    std::cerr << (std::string("Exception occured in listener: ") + e.what() + "\n");
  } catch (...) {
    std::cerr << "Exception occurred in listener \n";
  }
}

}  // namespace vantor::corla::ps::queue::detail
