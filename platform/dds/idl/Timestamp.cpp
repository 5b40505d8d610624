/*
 * Describes the one-member timestamp structure to the type registration helper, which receives ids
 * to fill.
 */
#include "vantor/corla/dds/idl/Timestamp.hpp"

#include "corla/dds/compat/TypeRegistration.hpp"

namespace generated::dds_::vantor::corla::types {

void register_Timestamp_type_identifier(::vantor::corla::dds::compat::xtypes::TypeIdentifierPair& ids) {
  namespace xtypes = ::vantor::corla::dds::compat::xtypes;
  // The member list is written by hand beside the struct and its xcdrLayout, so change all three
  // together.
  xtypes::register_struct_type("generated::dds_::vantor::corla::types::Timestamp", xtypes::Extensibility::Appendable,
                               {{"timestamp", xtypes::MemberKind::Primitive, "_double"}},
                               {"vantor/corla/dds/idl/Timestamp", __func__}, ids);
}

}  // namespace generated::dds_::vantor::corla::types
