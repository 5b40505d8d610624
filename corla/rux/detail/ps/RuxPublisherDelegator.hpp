#pragma once
// What the Publisher factory hands out: shares its publisher, which lives on while instance
// publishers made here hold it, and is closed by close() or, when the last holder lets go, by its
// destructor.

#include "corla/ps/PublisherDelegator.hpp"
#include "corla/rux/detail/ps/RuxPublisher.hpp"

namespace vantor::corla::rux::detail::ps {

template <class T, class ST>
class RuxPublisherDelegator : public ::vantor::corla::ps::PublisherDelegator<T, RuxPublisher<T, ST>> {
 public:
  using ::vantor::corla::ps::PublisherDelegator<T, RuxPublisher<T, ST>>::PublisherDelegator;
};

}  // namespace vantor::corla::rux::detail::ps
