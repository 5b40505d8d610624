#pragma once
// An owning wrapper of one OPC UA value: cleared when the wrapper goes, deep-copied when the wrapper
// is copied, handed over when it is moved.

#include <new>
#include <utility>

#include "vantor/corla/opcua/UaTypes.hpp"

namespace vantor::corla::opcua::detail {

// init/clear/copy of each value type the wrapper can hold.
template <class T>
struct UaValueOps;

#define VANTOR_OPCUA_VALUE_OPS(T)                                                  \
  template <>                                                                      \
  struct UaValueOps<T> {                                                           \
    static void init(T* p) { T##_init(p); }                                        \
    static void clear(T* p) { T##_clear(p); }                                      \
    static UA_StatusCode copy(const T* src, T* dst) { return T##_copy(src, dst); } \
  };
VANTOR_OPCUA_VALUE_OPS(UA_String)
VANTOR_OPCUA_VALUE_OPS(UA_NodeId)
VANTOR_OPCUA_VALUE_OPS(UA_QualifiedName)
VANTOR_OPCUA_VALUE_OPS(UA_LocalizedText)
VANTOR_OPCUA_VALUE_OPS(UA_Variant)
VANTOR_OPCUA_VALUE_OPS(UA_DataValue)
VANTOR_OPCUA_VALUE_OPS(UA_ReadValueId)
VANTOR_OPCUA_VALUE_OPS(UA_WriteValue)
VANTOR_OPCUA_VALUE_OPS(UA_ReadResponse)
VANTOR_OPCUA_VALUE_OPS(UA_WriteResponse)
#undef VANTOR_OPCUA_VALUE_OPS

template <class T>
class UaCpp {
 public:
  UaCpp() { UaValueOps<T>::init(&value_); }

  // A deep copy of `value`; throws std::bad_alloc when memory runs out.
  explicit UaCpp(const T& value) {
    UaValueOps<T>::init(&value_);
    if (UaValueOps<T>::copy(&value, &value_) != UA_STATUSCODE_GOOD) throw std::bad_alloc();
  }

  // Takes over what `value` owns and leaves `value` initialised.
  static UaCpp adopt(T& value) {
    UaCpp wrapper;
    wrapper.value_ = value;
    UaValueOps<T>::init(&value);
    return wrapper;
  }

  UaCpp(const UaCpp& other) : UaCpp(other.value_) {}
  UaCpp(UaCpp&& other) noexcept : value_(other.value_) { UaValueOps<T>::init(&other.value_); }
  UaCpp& operator=(const UaCpp& other) {
    if (this != &other) *this = UaCpp(other);
    return *this;
  }
  UaCpp& operator=(UaCpp&& other) noexcept {
    if (this != &other) {
      UaValueOps<T>::clear(&value_);
      value_ = other.value_;
      UaValueOps<T>::init(&other.value_);
    }
    return *this;
  }
  ~UaCpp() { UaValueOps<T>::clear(&value_); }

  T* get() { return &value_; }
  const T* get() const { return &value_; }
  T& operator*() { return value_; }
  const T& operator*() const { return value_; }
  T* operator->() { return &value_; }
  const T* operator->() const { return &value_; }

 private:
  T value_;
};

}  // namespace vantor::corla::opcua::detail
