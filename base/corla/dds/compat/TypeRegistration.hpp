#pragma once
// Registration of a structure's or an enumeration's type object from a short description, so that
// the registration function of each generated type is one call.
//
// A registration asks the registry first and returns at once when the type is known. Otherwise it
// resolves every member's type in order (registering strings, plain sequences and, through their
// own functions, nested types that are not known yet), builds the complete type object and
// registers it. Problems go to the DDS library's log (Error, category XTYPES_TYPE_REPRESENTATION)
// with the caller's file and function as context; the caller learns of a failed registration only
// through the pair, which stays as the registry left it.

#include <cstdint>
#include <initializer_list>
#include <string>

#include "corla/dds/compat/TypeIdentifierPair.hpp"

namespace vantor::corla::dds::compat::xtypes {

using RegisterTypeFunction = void (*)(TypeIdentifierPair&);

enum class Extensibility { Final, Appendable };

enum class MemberKind {
  Primitive,          // typeName: the primitive's registry name ("_double")
  String,             // unbounded string
  PrimitiveSequence,  // typeName: the element's primitive name; bound
  StructSequence,     // typeName: the element's type name; bound; registerType: the element's function
  Named,              // a structure or enumeration; typeName: its type name; registerType: its function
};

struct MemberDescription {
  const char* name;
  MemberKind kind;
  const char* typeName = "";
  std::uint32_t bound = 0;
  RegisterTypeFunction registerType = nullptr;
};

// Where a registration is made: the context of its log entries.
struct RegistrationContext {
  const char* file;
  const char* function;
};

// Member ids are 0, 1, 2 ... in the order given; every member flag is clear.
void register_struct_type(const std::string& typeName, Extensibility extensibility,
                          std::initializer_list<MemberDescription> members, const RegistrationContext& context,
                          TypeIdentifierPair& ids);

// Literals valued 0 .. n-1 in the order given; bit bound 32.
void register_enum_type(const std::string& typeName, std::initializer_list<const char*> literals,
                        const RegistrationContext& context, TypeIdentifierPair& ids);

// "anonymous_sequence_" + element name ("::" as "_", a primitive without its leading "_") + "_" + bound:
// "anonymous_sequence_double_50", "anonymous_sequence_generated_dds__kupolix_GuideStarStruct_20".
std::string anonymous_sequence_name(const std::string& elementTypeName, std::uint32_t bound);

// The registry name of the unbounded string type.
extern const char* const kAnonymousStringUnbounded;

}  // namespace vantor::corla::dds::compat::xtypes
