/*
 * Abstract, read-only view of one data item together with its instance's state, event and source
 * time.
 */
#pragma once

#include <memory>

#include "vantor/corla/ps/InstanceState.hpp"

namespace vantor::corla::ps {

template <class T>
class DataEvent {
 public:
  virtual bool hasValidData() const = 0;
  // The reference is to a shared pointer; copy it to share ownership of the data.
  virtual const std::shared_ptr<T>& getData() const = 0;
  virtual InstanceState getInstanceState() const = 0;
  virtual InstanceEvent getInstanceEvent() const = 0;
  // Seconds since the Unix epoch.
  virtual double getSourceTimestamp() const = 0;
  virtual ~DataEvent() = default;
};

}  // namespace vantor::corla::ps
