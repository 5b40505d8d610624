#pragma once
// The data-access client: creates, reads and writes data entities of any type by name, through the
// request/reply side of the layer.

#include <string>

#include "vantor/corla/ps/DataEntity.hpp"
#include "vantor/corla/rr/RrEntity.hpp"

namespace vantor::corla::rr::da {

// What a read learnt about the value it returned.
struct SampleInfo {
  bool valid = false;            // a value was found
  double sourceTimestamp = 0.0;  // seconds since the Unix epoch, when it was written
};

class DataAccess : public virtual RrEntity {
 public:
  ~DataAccess() override = default;
  // A new default entity of the type named by library and traits name, owned by the caller. As
  // with Corla::createDataEntity the pointer is of the type's class (e.g. kupolrax::CpMeasurements*);
  // raises CorlaException when the type is unknown.
  virtual void* create(const std::string& library, const std::string& typeName) = 0;
  // Fills `entity` with the latest value of its type and `info` with what is known of it.
  virtual void read(ps::DataEntityBase& entity, SampleInfo& info) = 0;
  virtual void write(ps::DataEntityBase& entity) = 0;
};

class DataAccessSync : public virtual ClientRrEntity, public virtual DataAccess {};

}  // namespace vantor::corla::rr::da
