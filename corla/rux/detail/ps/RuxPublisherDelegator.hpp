#pragma once
// What the Publisher factory hands out: shares its publisher, which lives on while instance
// publishers made here hold it, and is closed by close() or, when the last holder lets go, by its
// destructor.

#include <chrono>
#include <memory>

#include "corla/rux/detail/ps/RuxInstancePublisher.hpp"
#include "corla/rux/detail/ps/RuxPublisher.hpp"
#include "vantor/corla/ps/Publisher.hpp"

namespace vantor::corla::rux::detail::ps {

template <class T, class ST>
class RuxPublisherDelegator : public ::vantor::corla::ps::Publisher<T> {
 public:
  explicit RuxPublisherDelegator(std::shared_ptr<RuxPublisher<T, ST>> publisher) : publisher_(std::move(publisher)) {}

  std::shared_ptr<T> createDataEntity() override { return publisher_->createDataEntity(); }
  std::shared_ptr<Corla> getCorla() const override { return publisher_->getCorla(); }
  void publish(const T& data, const std::chrono::milliseconds& timeout) override { publisher_->publish(data, timeout); }
  void publish(double sourceTimestamp, const T& data, const std::chrono::milliseconds& timeout) override {
    publisher_->publish(sourceTimestamp, data, timeout);
  }
  void close() override { publisher_->close(); }

  // A publisher of `instance` (a rux entity, copied) that publishes through this one; refused with
  // IllegalStateException when the publisher is closed.
  std::unique_ptr<::vantor::corla::ps::InstancePublisher<T>> createInstancePublisher(const T& instance) override {
    publisher_->checkUsable();
    auto made = std::make_unique<RuxInstancePublisher<T, ST>>(publisher_, instance);
    publisher_->addInstancePublisher(made.get());
    return made;
  }

 private:
  const std::shared_ptr<RuxPublisher<T, ST>> publisher_;
};

}  // namespace vantor::corla::rux::detail::ps
