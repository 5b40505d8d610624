#pragma once
// The OPC UA side of a record's entity: the record's data-entity operations and the conversion to and
// from data values, plus a copy from a record of any binding.

#include <memory>

#include "corla/opcua/detail/ps/OpcUaSerializer.hpp"
#include "vantor/corla/ps/DataEntity.hpp"

namespace vantor::corla::opcua::detail::ps {

template <class T>
class OpcUaDataEntity : public virtual ::vantor::corla::ps::DataEntity<T>, public virtual OpcUaSerializer {
 public:
  ~OpcUaDataEntity() override = default;
  std::unique_ptr<T> clone() const override = 0;
  bool keyEquals(const T& other) const override = 0;
  std::unique_ptr<T> cloneKey() const override = 0;
  bool hasKey() const override = 0;
  // Every member from the other record's getters, so that a record of another binding copies in.
  virtual void copy(const T& other) = 0;
};

}  // namespace vantor::corla::opcua::detail::ps
