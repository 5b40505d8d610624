#pragma once

#include "vantor/corla/ps/DataEntity.hpp"

namespace vantor::corla::types {

// A point in time as a double of seconds since the Unix epoch.
class Timestamp : public ps::DataEntity<Timestamp> {
 public:
  virtual double getTimestamp() const = 0;
  virtual void setTimestamp(double seconds) = 0;

  Timestamp& operator=(const Timestamp& other) {
    setTimestamp(other.getTimestamp());
    return *this;
  }
};

}  // namespace vantor::corla::types
