#pragma once
// What a Publisher factory hands out on every transport: a Publisher that forwards each call to the
// transport's publisher and shares it, so that the publisher lives while this or any instance
// publisher made here holds it. The transport's publisher makes the instance publishers
// (`Inner::makeInstancePublisher`), refusing with IllegalStateException once it is closed.

#include <chrono>
#include <memory>

#include "vantor/corla/ps/Publisher.hpp"

namespace vantor::corla::ps {

template <class T, class Inner>
class PublisherDelegator : public Publisher<T> {
 public:
  explicit PublisherDelegator(std::shared_ptr<Inner> publisher) : publisher_(std::move(publisher)) {}

  std::shared_ptr<T> createDataEntity() override { return publisher_->createDataEntity(); }
  std::shared_ptr<Corla> getCorla() const override { return publisher_->getCorla(); }
  void publish(const T& data, const std::chrono::milliseconds& timeout) override { publisher_->publish(data, timeout); }
  void publish(double sourceTimestamp, const T& data, const std::chrono::milliseconds& timeout) override {
    publisher_->publish(sourceTimestamp, data, timeout);
  }
  void close() override { publisher_->close(); }
  std::unique_ptr<InstancePublisher<T>> createInstancePublisher(const T& instance) override {
    return Inner::makeInstancePublisher(publisher_, instance);
  }

 private:
  const std::shared_ptr<Inner> publisher_;
};

}  // namespace vantor::corla::ps
