/*
 * Declares the status block as abstract accessors, leaving storage to the derived class.
 */
#pragma once
// The common status block of the included kravif interface.

#include <string>

#include "vantor/corla/ps/DataEntity.hpp"

namespace kravif {

class CommonSvParameters : public vantor::corla::ps::DataEntity<CommonSvParameters> {
 public:
  virtual double getTimestamp() const = 0;
  virtual void setTimestamp(double timestamp) = 0;
  virtual bool getQuality() const = 0;
  virtual void setQuality(bool quality) = 0;
  virtual std::string getDisplay_value() const = 0;
  virtual void setDisplay_value(const std::string& displayValue) = 0;

  // Copies through the virtual accessors, so source and target may be different implementations;
  // if a setter throws, the fields set before it keep their new values.
  CommonSvParameters& operator=(const CommonSvParameters& other) {
    setTimestamp(other.getTimestamp());
    setQuality(other.getQuality());
    setDisplay_value(other.getDisplay_value());
    return *this;
  }
};

}  // namespace kravif
