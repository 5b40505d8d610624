#pragma once
// A one-member data type for the creation-by-name tests, shared by the test and its binding library.

#include <memory>

#include "vantor/corla/ps/DataEntity.hpp"

namespace testlib {

class Counter : public vantor::corla::ps::DataEntity<Counter> {
 public:
  virtual long getValue() const = 0;
  virtual void setValue(long value) = 0;
};

}  // namespace testlib
