#pragma once
// What the MrvSubscriber factory hands out: shares its subscriber, which is closed by close() or,
// when the last holder lets go, by its destructor.

#include "corla/ps/MrvSubscriberDelegator.hpp"
#include "corla/rux/detail/ps/RuxMrvSubscriber.hpp"

namespace vantor::corla::rux::detail::ps {

template <class T, class ST>
class RuxMrvSubscriberDelegator : public ::vantor::corla::ps::MrvSubscriberDelegator<T, RuxMrvSubscriber<T, ST>> {
 public:
  using ::vantor::corla::ps::MrvSubscriberDelegator<T, RuxMrvSubscriber<T, ST>>::MrvSubscriberDelegator;
};

}  // namespace vantor::corla::rux::detail::ps
