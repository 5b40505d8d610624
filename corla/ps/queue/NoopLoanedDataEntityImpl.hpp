#pragma once

#include <memory>

#include "vantor/corla/ps/Subscriber.hpp"

namespace vantor::corla::ps::queue {

// A loan of a sample that the queue already handed over for good: it shares the entity, so there
// is nothing to give back.
template <class T, class ST>
class NoopLoanedDataEntityImpl : public LoanedDataEntity<T> {
 public:
  explicit NoopLoanedDataEntityImpl(std::shared_ptr<T> data) : data_(std::move(data)) {}

  T& getData() override { return *data_; }
  void close() override {}

 private:
  std::shared_ptr<T> data_;
};

}  // namespace vantor::corla::ps::queue
