/*
 * Describes the three-member status structure to the type registration helper, which receives ids
 * to fill.
 */
#include "kravif/dds/CommonSvParameters.hpp"

#include "corla/dds/compat/TypeRegistration.hpp"

namespace generated::dds_::kravif {

void register_CommonSvParameters_type_identifier(::vantor::corla::dds::compat::xtypes::TypeIdentifierPair& ids) {
  namespace xtypes = ::vantor::corla::dds::compat::xtypes;
  // Members stand in the same order as in the header's xcdrLayout; keep names, kinds and order in
  // step when a field changes.
  xtypes::register_struct_type("generated::dds_::kravif::CommonSvParameters", xtypes::Extensibility::Appendable,
                               {{"timestamp", xtypes::MemberKind::Primitive, "_double"},
                                {"quality", xtypes::MemberKind::Primitive, "_bool"},
                                {"display_value", xtypes::MemberKind::String}},
                               {"kravif/dds/CommonSvParameters", __func__}, ids);
}

}  // namespace generated::dds_::kravif
