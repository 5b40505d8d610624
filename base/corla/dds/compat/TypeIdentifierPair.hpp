#pragma once
// The pair of type identifiers that a type registration fills, shaped like the newer library's
// xtypes::TypeIdentifierPair.
//
// This library version builds only the complete type objects: type_identifier1 holds the complete
// identifier (or the fully descriptive one of a primitive, string or plain sequence), and
// type_identifier2 stays TK_NONE.

#include <fastrtps/types/TypeIdentifier.h>

namespace vantor::corla::dds::compat::xtypes {

using TypeIdentifier = ::eprosima::fastrtps::types::TypeIdentifier;

class TypeIdentifierPair {
 public:
  const TypeIdentifier& type_identifier1() const { return first_; }
  TypeIdentifier& type_identifier1() { return first_; }
  void type_identifier1(const TypeIdentifier& identifier) { first_ = identifier; }

  const TypeIdentifier& type_identifier2() const { return second_; }
  TypeIdentifier& type_identifier2() { return second_; }
  void type_identifier2(const TypeIdentifier& identifier) { second_ = identifier; }

  bool operator==(const TypeIdentifierPair& other) const { return first_ == other.first_ && second_ == other.second_; }
  bool operator!=(const TypeIdentifierPair& other) const { return !(*this == other); }

 private:
  TypeIdentifier first_;
  TypeIdentifier second_;
};

}  // namespace vantor::corla::dds::compat::xtypes
