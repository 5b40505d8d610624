#pragma once
// What the Subscriber factory hands out: shares its subscriber, which is closed by close() or, when
// the last holder lets go (subscription handles keep only its queue), by its destructor.

#include "corla/ps/SubscriberDelegator.hpp"
#include "corla/rux/detail/ps/RuxSubscriber.hpp"

namespace vantor::corla::rux::detail::ps {

template <class T, class ST>
class RuxSubscriberDelegator : public ::vantor::corla::ps::SubscriberDelegator<T, RuxSubscriber<T, ST>> {
 public:
  using ::vantor::corla::ps::SubscriberDelegator<T, RuxSubscriber<T, ST>>::SubscriberDelegator;
};

}  // namespace vantor::corla::rux::detail::ps
