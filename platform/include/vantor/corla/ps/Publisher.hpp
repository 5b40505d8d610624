/*
 * Abstract publishing interfaces: a Publisher is itself an InstancePublisher and also makes
 * further ones from a given instance, and both create data entities through the inherited factory.
 */
#pragma once

#include <chrono>
#include <memory>

#include "vantor/corla/ps/DataEntity.hpp"

namespace vantor::corla {
// A forward declaration is enough, as only a shared_ptr to Corla is named here.
class Corla;
}

namespace vantor::corla::ps {

template <class T>
class InstancePublisher : public DataEntityFactory<T> {
 public:
  virtual std::shared_ptr<Corla> getCorla() const = 0;
  virtual void publish(const T& data, const std::chrono::milliseconds& timeout) = 0;
  // `sourceTimestamp` in seconds since the Unix epoch.
  virtual void publish(double sourceTimestamp, const T& data, const std::chrono::milliseconds& timeout) = 0;
  virtual void close() = 0;
};

template <class T>
class Publisher : public InstancePublisher<T> {
 public:
  // Ownership of the new publisher passes to the caller.
  virtual std::unique_ptr<InstancePublisher<T>> createInstancePublisher(const T& instance) = 0;
};

}  // namespace vantor::corla::ps
