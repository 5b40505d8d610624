#pragma once
// A publisher bound to one instance, made by RuxPublisher::makeInstancePublisher. It
// publishes through its publisher (sharing its sequence numbers and its publish lock) and is
// closed with it.

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

#include "corla/CorlaException.hpp"
#include "corla/rux/detail/ps/EntityHelpers.hpp"
#include "vantor/corla/ps/Publisher.hpp"
#include "vantor/corla/util/logging.hpp"

namespace vantor::corla::rux::detail::ps {

template <class T, class ST>
class RuxPublisher;

template <class T, class ST>
class RuxInstancePublisher : public ::vantor::corla::ps::InstancePublisher<T> {
 public:
  // Keeps its own copy of `instance`, which must be a rux entity (IllegalStateException otherwise).
  RuxInstancePublisher(std::shared_ptr<RuxPublisher<T, ST>> publisher, const T& instance)
      : publisher_(std::move(publisher)), logger_(util::getLogger("tevra.corla.rux.publisher")) {
    entity_->copy(obtainImpl<T, ST>(instance, logger_));
  }

  ~RuxInstancePublisher() override {
    closed_ = true;
    publisher_->removeInstancePublisher(this);
  }

  // A copy of the instance.
  std::shared_ptr<T> createDataEntity() override {
    std::lock_guard<std::mutex> lock(mutex_);
    checkOpen();
    return std::shared_ptr<T>(entity_->clone());
  }
  std::shared_ptr<Corla> getCorla() const override { return publisher_->getCorla(); }
  // Publishes `data`, not the instance.
  void publish(const T& data, const std::chrono::milliseconds& timeout) override {
    std::lock_guard<std::mutex> lock(mutex_);
    checkOpen();
    publisher_->publish(data, timeout);
  }
  void publish(double sourceTimestamp, const T& data, const std::chrono::milliseconds& timeout) override {
    std::lock_guard<std::mutex> lock(mutex_);
    checkOpen();
    publisher_->publish(sourceTimestamp, data, timeout);
  }
  void close() override { closed_.exchange(true); }

 private:
  void checkOpen() const {
    if (!closed_) return;
    LOG4CPLUS_ERROR(logger_, "InstanceRuxPublisher closed");
    throw IllegalStateException("InstanceRuxPublisher closed");
  }

  const std::shared_ptr<RuxPublisher<T, ST>> publisher_;
  mutable log4cplus::Logger logger_;  // mutable: the log macros copy a const logger on each use
  std::atomic<bool> closed_{false};
  std::mutex mutex_;
  const std::unique_ptr<ST> entity_ = createDataEntityImpl<ST>();
};

}  // namespace vantor::corla::rux::detail::ps
