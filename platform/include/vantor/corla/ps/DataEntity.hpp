#pragma once

#include <memory>

namespace vantor::corla::ps {

// Common base of every data entity: lets the layer hold entities of any type.
class DataEntityBase {
 public:
  virtual ~DataEntityBase() = default;
};

template <class T>
class DataEntity : public virtual DataEntityBase {
 public:
  virtual std::unique_ptr<T> clone() const = 0;
  virtual bool keyEquals(const T& other) const = 0;
  virtual std::unique_ptr<T> cloneKey() const = 0;
  virtual bool hasKey() const = 0;
};

template <class T>
class DataEntityFactory {
 public:
  virtual std::shared_ptr<T> createDataEntity() = 0;
  virtual ~DataEntityFactory() = default;
};

}  // namespace vantor::corla::ps
