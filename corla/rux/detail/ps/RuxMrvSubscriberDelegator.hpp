#pragma once
// What the MrvSubscriber factory hands out: shares its subscriber, which is closed by close() or,
// when the last holder lets go, by its destructor.

#include <chrono>
#include <memory>
#include <vector>

#include "corla/rux/detail/ps/RuxMrvSubscriber.hpp"
#include "vantor/corla/ps/Subscriber.hpp"

namespace vantor::corla::rux::detail::ps {

template <class T, class ST>
class RuxMrvSubscriberDelegator : public ::vantor::corla::ps::MrvSubscriber<T> {
 public:
  explicit RuxMrvSubscriberDelegator(std::shared_ptr<RuxMrvSubscriber<T, ST>> subscriber)
      : subscriber_(std::move(subscriber)) {}

  void close() override { subscriber_->close(); }
  std::vector<std::shared_ptr<T>> readMostRecent(const std::chrono::milliseconds& timeout) override {
    return subscriber_->readMostRecent(timeout);
  }

 private:
  const std::shared_ptr<RuxMrvSubscriber<T, ST>> subscriber_;
};

}  // namespace vantor::corla::rux::detail::ps
