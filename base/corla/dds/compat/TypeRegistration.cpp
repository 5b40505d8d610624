/*
 * Turns short descriptions of structures and enumerations into complete type objects and registers
 * them. A structure is resolved member by member: each member's identifiers come from the registry
 * or, when its name is not known yet, are made on the spot, which may run the registration
 * function of a nested type. Inner types are therefore registered before the type that refers to
 * them. The registry is the only shared state, and its lock is not held between calls, so nested
 * registrations can use it freely. Success travels through the identifier pair: a pair without a
 * usable identifier is how a failed nested registration is noticed.
 */
#include "corla/dds/compat/TypeRegistration.hpp"

#include <fastrtps/types/TypeObject.h>
#include <fastdds/dds/log/Log.hpp>

#include "corla/dds/compat/TypeObjectRegistry.hpp"

namespace vantor::corla::dds::compat::xtypes {

namespace types = ::eprosima::fastrtps::types;
using ::eprosima::fastdds::dds::Log;

// Has external linkage only because the header declares it extern; a namespace-scope const would
// otherwise be private to this file.
const char* const kAnonymousStringUnbounded = "anonymous_string_unbounded";

namespace {

constexpr const char* kCategory = "XTYPES_TYPE_REPRESENTATION";
const char* const kAlreadyRegistered = " already registered in TypeObjectRegistry for a different type.";

// The line is logged as 0 because the context carries only a file and a function.
void reportError(const RegistrationContext& context, const std::string& message) {
  Log::QueueLog(message, Log::Context{context.file, 0, context.function, kCategory}, Log::Kind::Error);
}

// The identifiers of the unbounded string, registered on first use.
TypeIdentifierPair stringIdentifiers(const RegistrationContext& context) {
  TypeIdentifierPair ids;
  if (type_object_registry().get_type_identifiers(kAnonymousStringUnbounded, ids) == dds::RETCODE_OK) return ids;
  ids.type_identifier1()._d(types::TI_STRING8_SMALL);
  ids.type_identifier1().string_sdefn().bound(0);
  // On a clash the registry leaves ids alone, so the identifier built above is still returned and
  // the member can be described; the clash is only logged.
  if (type_object_registry().register_type_identifier(kAnonymousStringUnbounded, ids) == dds::RETCODE_BAD_PARAMETER) {
    reportError(context, std::string(kAnonymousStringUnbounded) + kAlreadyRegistered);
  }
  return ids;
}

TypeIdentifier plainSequence(const TypeIdentifier& element, std::uint32_t bound) {
  types::PlainCollectionHeader header;
  // An element known by its complete hash makes the sequence specific to complete type objects. A
  // descriptive element, such as TK_FLOAT64 for "_double", reads the same in complete and minimal
  // form, hence EK_BOTH.
  header.equiv_kind(element._d() == types::EK_COMPLETE ? types::EK_COMPLETE : types::EK_BOTH);
  header.element_flags(types::CollectionElementFlag());
  TypeIdentifier sequence;
  // The small form stores the bound in one byte: 50 or 255 fits, 256 needs the large form. A bound
  // of 0 also takes the small form.
  if (bound <= 255) {
    sequence._d(types::TI_PLAIN_SEQUENCE_SMALL);
    sequence.seq_sdefn().header(header);
    sequence.seq_sdefn().bound(static_cast<types::SBound>(bound));
    sequence.seq_sdefn().element_identifier(&element);
  } else {
    sequence._d(types::TI_PLAIN_SEQUENCE_LARGE);
    sequence.seq_ldefn().header(header);
    sequence.seq_ldefn().bound(bound);
    sequence.seq_ldefn().element_identifier(&element);
  }
  return sequence;
}

// The identifiers of a sequence member; false when the member cannot be described (logged).
bool sequenceIdentifiers(const MemberDescription& member, const RegistrationContext& context, TypeIdentifierPair& ids) {
  // The name is built from element type and bound, so members with the same element type and bound
  // share one registry entry.
  const std::string name = anonymous_sequence_name(member.typeName, member.bound);
  auto& registry = type_object_registry();
  if (registry.get_type_identifiers(name, ids) == dds::RETCODE_OK) return true;

  TypeIdentifierPair elementIds;
  if (registry.get_type_identifiers(member.typeName, elementIds) != dds::RETCODE_OK) {
    // A primitive is known from the registry's construction on, so an unknown one cannot be made
    // here. A structure can, provided its description brings a registration function.
    if (member.kind == MemberKind::PrimitiveSequence || member.registerType == nullptr) {
      reportError(context, "Sequence element TypeIdentifier unknown to TypeObjectRegistry.");
      return false;
    }
    // The function returns nothing; whether it worked shows in elementIds, which is examined next.
    member.registerType(elementIds);
  }
  bool found = false;
  const TypeIdentifier element = retrieve_complete_type_identifier(elementIds, found);
  if (!found) {
    reportError(context, "Sequence element TypeIdentifier inconsistent.");
    return false;
  }
  // Clears anything the caller's pair held, so that only the new identifier is registered.
  ids = TypeIdentifierPair();
  ids.type_identifier1(plainSequence(element, member.bound));
  // As with strings, a clash is logged and the identifier built here is still used.
  if (registry.register_type_identifier(name, ids) == dds::RETCODE_BAD_PARAMETER) {
    reportError(context, name + kAlreadyRegistered);
  }
  return true;
}

// The identifiers of one member's type; false when the member cannot be described (logged).
bool memberIdentifiers(const MemberDescription& member, const RegistrationContext& context, TypeIdentifierPair& ids) {
  auto& registry = type_object_registry();
  switch (member.kind) {
    case MemberKind::Primitive:
      if (registry.get_type_identifiers(member.typeName, ids) != dds::RETCODE_OK) {
        reportError(context,
                    std::string(member.name) + " Structure member TypeIdentifier unknown to TypeObjectRegistry.");
        return false;
      }
      return true;
    case MemberKind::String:
      ids = stringIdentifiers(context);
      return true;
    case MemberKind::PrimitiveSequence:
    case MemberKind::StructSequence:
      return sequenceIdentifiers(member, context, ids);
    case MemberKind::Named:
      // Returns true even if the type stays unknown: the pair is then still empty, and
      // register_struct_type reports it when it looks for a complete identifier.
      if (registry.get_type_identifiers(member.typeName, ids) != dds::RETCODE_OK && member.registerType != nullptr) {
        member.registerType(ids);
      }
      return true;
  }
  // Reached only by a value outside the enumerators.
  return false;
}

types::CompleteTypeDetail typeDetail(const std::string& typeName) {
  types::CompleteTypeDetail detail;
  detail.type_name(typeName);
  return detail;
}

void registerObject(const std::string& typeName, const types::CompleteTypeObject& object,
                    const RegistrationContext& context, TypeIdentifierPair& ids) {
  // On a clash ids keeps what the caller passed in, so the caller does not receive the identifiers
  // of the other type.
  if (type_object_registry().register_type_object(typeName, object, ids) == dds::RETCODE_BAD_PARAMETER) {
    reportError(context, typeName + kAlreadyRegistered);
  }
}

}  // namespace

std::string anonymous_sequence_name(const std::string& elementTypeName, std::uint32_t bound) {
  std::string element = elementTypeName;
  // The empty check comes first because front() on an empty string is undefined.
  if (!element.empty() && element.front() == '_') element.erase(0, 1);
  // Each search resumes after the underscore just inserted. "a::b::C" with bound 20 becomes
  // "a_b::C", then "a_b_C", giving "anonymous_sequence_a_b_C_20".
  for (std::size_t at = element.find("::"); at != std::string::npos; at = element.find("::", at + 1)) {
    element.replace(at, 2, "_");
  }
  return "anonymous_sequence_" + element + "_" + std::to_string(bound);
}

void register_struct_type(const std::string& typeName, Extensibility extensibility,
                          std::initializer_list<MemberDescription> members, const RegistrationContext& context,
                          TypeIdentifierPair& ids) {
  // A known name is answered with its stored identifiers, without comparing the description. Two
  // threads may both get past this check; the later one then registers an equal object, which the
  // registry accepts.
  if (type_object_registry().get_type_identifiers(typeName, ids) == dds::RETCODE_OK) return;

  types::StructTypeFlag flags;
  flags.IS_APPENDABLE(extensibility == Extensibility::Appendable);
  flags.IS_FINAL(extensibility == Extensibility::Final);
  types::CompleteStructHeader header;
  header.detail(typeDetail(typeName));

  types::CompleteStructMemberSeq memberSeq;
  types::MemberId id = 0;
  for (const MemberDescription& member : members) {
    TypeIdentifierPair memberIds;
    // Stops before the structure itself is registered and leaves ids as it was; member types
    // registered so far stay in the registry. The reason has already been logged.
    if (!memberIdentifiers(member, context, memberIds)) return;
    bool found = false;
    const TypeIdentifier memberType = retrieve_complete_type_identifier(memberIds, found);
    if (!found) {
      reportError(context, std::string("Structure ") + member.name + " member TypeIdentifier inconsistent.");
      return;
    }
    types::CommonStructMember common;
    // Ids follow list order, so three members get 0, 1 and 2. They are part of the hashed object:
    // reordering members gives the type a different identifier.
    common.member_id(id++);
    common.member_flags(types::StructMemberFlag());
    common.member_type_id(memberType);
    types::CompleteMemberDetail detail;
    detail.name(member.name);
    types::CompleteStructMember complete;
    complete.common(common);
    complete.detail(detail);
    memberSeq.push_back(std::move(complete));
  }

  types::CompleteStructType structType;
  structType.struct_flags(flags);
  structType.header(header);
  structType.member_seq(memberSeq);
  types::CompleteTypeObject object;
  object._d(types::TK_STRUCTURE);
  object.struct_type(structType);
  // The name becomes known only at this last step, so a description must not lead back to its own
  // type through registerType; the recursion would not end.
  registerObject(typeName, object, context, ids);
}

void register_enum_type(const std::string& typeName, std::initializer_list<const char*> literals,
                        const RegistrationContext& context, TypeIdentifierPair& ids) {
  if (type_object_registry().get_type_identifiers(typeName, ids) == dds::RETCODE_OK) return;

  types::CompleteEnumeratedHeader header;
  header.common().bit_bound(32);
  header.detail(typeDetail(typeName));
  types::CompleteEnumeratedLiteralSeq literalSeq;
  std::int32_t value = 0;
  for (const char* name : literals) {
    types::CompleteEnumeratedLiteral literal;
    // Values come from position alone: the third literal gets 2. Inserting one in the middle
    // shifts those after it and changes the type's identifier.
    literal.common().value(value++);
    literal.common().flags(types::EnumeratedLiteralFlag());
    literal.detail().name(name);
    literalSeq.push_back(std::move(literal));
  }
  types::CompleteEnumeratedType enumType;
  enumType.enum_flags(types::EnumTypeFlag());
  enumType.header(header);
  enumType.literal_seq(literalSeq);
  types::CompleteTypeObject object;
  object._d(types::TK_ENUM);
  object.enumerated_type(enumType);
  registerObject(typeName, object, context, ids);
}

}  // namespace vantor::corla::dds::compat::xtypes
