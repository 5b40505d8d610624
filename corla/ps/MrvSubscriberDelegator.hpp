#pragma once
// What an MrvSubscriber factory hands out on every transport: an MrvSubscriber that forwards each
// call to the transport's subscriber and shares it, so that the subscriber lives as long as its last
// holder; it is closed by close() or, when that holder lets go, by its destructor.

#include <chrono>
#include <memory>
#include <vector>

#include "vantor/corla/ps/Subscriber.hpp"

namespace vantor::corla::ps {

template <class T, class Inner>
class MrvSubscriberDelegator : public MrvSubscriber<T> {
 public:
  explicit MrvSubscriberDelegator(std::shared_ptr<Inner> subscriber) : subscriber_(std::move(subscriber)) {}

  void close() override { subscriber_->close(); }
  std::vector<std::shared_ptr<T>> readMostRecent(const std::chrono::milliseconds& timeout) override {
    return subscriber_->readMostRecent(timeout);
  }

 private:
  const std::shared_ptr<Inner> subscriber_;
};

}  // namespace vantor::corla::ps
