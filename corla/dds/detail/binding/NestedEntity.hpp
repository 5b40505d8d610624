#pragma once
// A member of a sample that is itself a structure (a nested structure, a timestamp, the common
// status block), handed out as a data entity that views it: writes through the view land in the
// sample, and later changes of the sample show in the view.

#include <memory>
#include <string>

#include "corla/CorlaException.hpp"

namespace vantor::corla::dds::detail::binding {

// ST is the DDS data entity of the member's type.
template <class ST>
class NestedEntity {
 public:
  using Interface = typename ST::Interface;
  using DdsType = typename ST::DdsType;

  // `member` lies in the sample that `owner` keeps alive.
  NestedEntity(const std::shared_ptr<void>& owner, DdsType& member)
      : view_(std::make_shared<ST>(std::shared_ptr<DdsType>(owner, &member))) {}
  NestedEntity(const NestedEntity&) = delete;
  NestedEntity& operator=(const NestedEntity&) = delete;

  std::shared_ptr<Interface> get() const { return view_; }

  // Copies `value` into the member through the accessors of the interface.
  void set(const std::shared_ptr<Interface>& value, const char* member) {
    if (!value) throw DataEntityNullException(std::string("Null data entity given for member ") + member);
    static_cast<Interface&>(*view_) = *value;
  }

  void assignFromDds(const DdsType& value) { *view_ = value; }

 private:
  std::shared_ptr<ST> view_;
};

}  // namespace vantor::corla::dds::detail::binding
