// The kupolix DDS types: what each topic data type declares, and the type objects that the
// registration functions enter in the registry (names, member ids and types, dependent types
// first, and the refusal of a different type under a name already taken).

#include <gtest/gtest.h>

#include <fastrtps/types/TypeObject.h>

#include <map>
#include <string>
#include <vector>

#include "KupolixEntityTypes.hpp"
#include "LogCapture.hpp"
#include "corla/dds/compat/TypeObjectRegistry.hpp"
#include "corla/dds/compat/TypeRegistration.hpp"
#include "kupolix/dds/KupolixDdsPlaceholderTopicDataTypes.hpp"
#include "kupolix/dds/KupolixDdsTopicDataTypes.hpp"

namespace {

namespace dds_ = generated::dds_::kupolix;
namespace xtypes = vantor::corla::dds::compat::xtypes;
namespace compat = vantor::corla::dds::compat;
namespace types = eprosima::fastrtps::types;

// --- Topic data types --------------------------------------------------------------------------

struct Declared {
  // Upper limit in bytes, with the 4-byte encapsulation header included. For TorquesStruct in
  // XCDR2 that is 4 for this header, 4 for the structure's length header, 4 for the sequence
  // length and 30 * 8 = 240 for the doubles, 252 in total.
  std::uint32_t maxSize;
  // Whether the limit really holds for every sample. A sequence with a bound keeps a type bounded,
  // but a string without one does not, and then maxSize is an estimate with 255 characters for
  // each string.
  bool bounded;
};

// Keyed by the name without its namespace. Every structure in the list of entity types needs an
// entry here, or the test that walks the list fails on the lookup. A change to a member or a bound
// in the type definitions must be carried over by hand.
const std::map<std::string, Declared> kDeclared = {
    {"GuideStarStruct", {860, false}},
    {"PresetDataStruct", {17996, false}},
    {"TrajectoryPoints", {412, true}},
    {"TrajPointsParam", {440, true}},
    {"TrajPoliParam", {80, true}},
    {"AddPresetParam", {276, false}},
    {"PanelDeviceParam", {528, false}},
    {"TorquesStruct", {252, true}},
    {"AzrotSv", {1372, false}},
    {"AzrotForwardCommandParam", {20, true}},
    {"AzrotForwardMaskParam", {16, true}},
    {"CpSv", {292, false}},
    {"DmSv", {284, false}},
    {"LmSv", {288, false}},
    {"RaSv", {292, false}},
    {"DsdSv", {1344, false}},
    {"PsSv", {288, false}},
    {"ThSv", {292, false}},
    {"WfSv", {288, false}},
    {"WsSv", {548, false}},
};

// Checks one topic data type against its expected row. The sample type comes from the PubSubType,
// so the same code also serves types that have no entity.
template <class PubSubType>
void checkDeclarations(const std::string& name, const Declared& declared) {
  SCOPED_TRACE(name);
  PubSubType type;
  typename PubSubType::Sample sample;
  compat::rtps::InstanceHandle_t handle;
  EXPECT_EQ(type.get_name(), "generated::dds_::kupolix::" + name);
  EXPECT_EQ(type.max_serialized_type_size, declared.maxSize);
  EXPECT_EQ(type.is_bounded(), declared.bounded);
  EXPECT_FALSE(type.is_compute_key_provided);
  // The types have no key, so compute_key must report false and not hand out a handle that would
  // split the samples into instances.
  EXPECT_FALSE(type.compute_key(static_cast<const void*>(&sample), handle, false));
  // False for both encodings: the memory of a sample cannot stand in for its serialized form, so
  // Fast DDS has to call serialize and deserialize.
  EXPECT_FALSE(type.is_plain(compat::dds::XCDR_DATA_REPRESENTATION));
  EXPECT_FALSE(type.is_plain(compat::dds::XCDR2_DATA_REPRESENTATION));
  EXPECT_FALSE(type.construct_sample(&sample));
  // The sample comes back as a void pointer, and the delete_data call below, on the same type,
  // knows how to destroy it.
  void* created = type.create_data();
  ASSERT_NE(created, nullptr);
  EXPECT_TRUE(*static_cast<typename PubSubType::Sample*>(created) == sample);
  type.delete_data(created);
}

TEST(KupolixDdsTypes, TopicDataTypesDeclareNameSizeAndBound) {
  kupolix_entities::forEach([](auto tag) {
    using PubSubType = typename decltype(tag)::type::PubSubType;
    // Cuts the namespace off the name the type reports. Since the name comes from the type under
    // test, the map lookup is what catches a wrong structure name, and checkDeclarations then
    // compares the full name, prefix included.
    const std::string name = PubSubType().get_name().substr(std::string("generated::dds_::kupolix::").size());
    // Comes before at(), which would throw for a missing entry. The ASSERT leaves the lambda for
    // this one type, and the remaining ones still run.
    ASSERT_EQ(kDeclared.count(name), 1u) << name;
    checkDeclarations<PubSubType>(name, kDeclared.at(name));
  });
  // These placeholder types are not in the list of entities and so are named one by one. Their
  // single byte follows two 4-byte headers in XCDR2, which makes 9 bytes, and padding to a
  // multiple of 4 gives 12.
  checkDeclarations<dds_::AzrotCmds_MoveTo_InPubSubType>("AzrotCmds_MoveTo_In", {12, true});
  checkDeclarations<dds_::WsCmds_ElePanelDeviceSwitchOff_InPubSubType>("WsCmds_ElePanelDeviceSwitchOff_In", {12, true});
}

// The largest size holds a sample with every sequence full and every string at 255 characters.
TEST(KupolixDdsTypes, FullSamplesFitTheLargestSize) {
  dds_::PresetDataStruct preset;
  preset.system = preset.epoch = preset.object_name = std::string(255, 's');
  // 20 stars, 50 points and 30 torques are the bounds of these sequences, so the samples are as
  // long as their types permit.
  preset.guide_stars.resize(20);
  for (auto& star : preset.guide_stars) star.system = star.epoch = star.band = std::string(255, 'g');
  dds_::TrajPointsParam trajectory;
  trajectory.positions.points.resize(50);
  dds_::TorquesStruct torques;
  torques.torque.resize(30);
  dds_::AzrotSv status;
  status.common.display_value = status.state = status.arm_status = status.seal_status = status.position_name =
      std::string(255, 'a');

  // Neither encoding is the larger one by rule: XCDR1 aligns doubles to 8 bytes, while XCDR2
  // aligns them to 4 but puts a length header before each appendable structure. The declared size
  // must cover both.
  for (auto version : {vantor::corla::dds::cdr::Version::Xcdr1, vantor::corla::dds::cdr::Version::Xcdr2}) {
    EXPECT_LE(vantor::corla::dds::cdr::payloadSize(preset, version), 17996u);
    EXPECT_LE(vantor::corla::dds::cdr::payloadSize(trajectory, version), 440u);
    EXPECT_LE(vantor::corla::dds::cdr::payloadSize(torques, version), 252u);
    EXPECT_LE(vantor::corla::dds::cdr::payloadSize(status, version), 1372u);
  }
}

// --- Type objects ------------------------------------------------------------------------------

xtypes::TypeObjectRegistry& registry() { return xtypes::type_object_registry(); }

// Looks a name up without failing the test when it is missing. The tests below use it to decide
// whether to skip as well as for their checks.
bool known(const std::string& name) {
  xtypes::TypeIdentifierPair ids;
  return registry().get_type_identifiers(name, ids) == compat::dds::RETCODE_OK;
}

// Picks the complete identifier out of the registered pair. A failure here does not stop the
// caller: an unknown name is reported and a default identifier returned, so the caller's own
// comparison may fail as well.
types::TypeIdentifier completeOf(const std::string& name) {
  xtypes::TypeIdentifierPair ids;
  EXPECT_EQ(registry().get_type_identifiers(name, ids), compat::dds::RETCODE_OK) << name;
  bool found = false;
  auto id = xtypes::retrieve_complete_type_identifier(ids, found);
  EXPECT_TRUE(found) << name;
  return id;
}

// Returns the object by value. A caller may alter the result, as the test for refused types does,
// without touching the registry. An unknown name is reported and yields an empty object.
xtypes::CompleteTypeObject objectOf(const std::string& name) {
  xtypes::CompleteTypeObject object;
  EXPECT_EQ(registry().get_type_object(name, object), compat::dds::RETCODE_OK) << name;
  return object;
}

// These two types belong to other modules, so their names are written out in full and do not go
// through kupolixType.
const std::string kTimestamp = "generated::dds_::vantor::corla::types::Timestamp";
const std::string kCommon = "generated::dds_::kravif::CommonSvParameters";

std::string kupolixType(const std::string& name) { return "generated::dds_::kupolix::" + name; }

// What a member's type identifier must be.
struct MemberType {
  // Decides which of the other fields count. checkMember ignores those that do not apply to the
  // kind, so the helpers below leave them at their defaults.
  types::TypeKind kind;    // the identifier's discriminator
  std::string named = "";  // for a registered type: its name; for a sequence: its element's name or ""
  types::TypeKind element = types::TK_NONE;  // for a sequence of primitives
  std::uint32_t bound = 0;                   // strings and sequences
};

MemberType primitive(types::TypeKind kind) { return {kind}; }
// An unbounded string: the small form with a bound of 0, which checkMember expects as a fixed
// value.
MemberType string() { return {types::TI_STRING8_SMALL}; }
MemberType named(const std::string& type) { return {types::EK_COMPLETE, type}; }
MemberType sequenceOf(types::TypeKind element, std::uint32_t bound) {
  // The small form stores its bound in a single byte. The bounds of 20, 30 and 50 in use here fit,
  // while one above 255 would need the large form.
  return {types::TI_PLAIN_SEQUENCE_SMALL, "", element, bound};
}
// The element is given by its registered name. The overload above takes a type kind for primitive
// elements, and checkMember tells the two apart by whether `named` is empty.
MemberType sequenceOf(const std::string& element, std::uint32_t bound) {
  return {types::TI_PLAIN_SEQUENCE_SMALL, element, types::TK_NONE, bound};
}

void checkMember(const types::CompleteStructMember& member, std::uint32_t id, const std::string& name,
                 const MemberType& expected) {
  SCOPED_TRACE(name);
  EXPECT_EQ(member.common().member_id(), id);
  EXPECT_EQ(member.detail().name(), name);
  // No member carries any of these flags, so the expected tables need no column for them.
  const auto& flags = member.common().member_flags();
  EXPECT_FALSE(flags.IS_KEY() || flags.IS_OPTIONAL() || flags.IS_MUST_UNDERSTAND() || flags.IS_EXTERNAL() ||
               flags.TRY_CONSTRUCT1() || flags.TRY_CONSTRUCT2());
  const auto& type = member.common().member_type_id();
  // The identifier is a union, and reading a member other than the selected one is an error. The
  // discriminator is therefore asserted before any of the accessors below is called.
  ASSERT_EQ(type._d(), expected.kind);
  if (expected.kind == types::EK_COMPLETE) {
    EXPECT_EQ(type, completeOf(expected.named));
  } else if (expected.kind == types::TI_STRING8_SMALL) {
    EXPECT_EQ(type.string_sdefn().bound(), 0);
  } else if (expected.kind == types::TI_PLAIN_SEQUENCE_SMALL) {
    EXPECT_EQ(type.seq_sdefn().bound(), expected.bound);
    if (expected.named.empty()) {
      // A primitive element is described the same way in minimal and complete type objects, hence
      // EK_BOTH. A structure as element has a hash that depends on the form, hence EK_COMPLETE in
      // the other branch.
      EXPECT_EQ(type.seq_sdefn().header().equiv_kind(), types::EK_BOTH);
      EXPECT_EQ(type.seq_sdefn().element_identifier()->_d(), expected.element);
    } else {
      EXPECT_EQ(type.seq_sdefn().header().equiv_kind(), types::EK_COMPLETE);
      // The element identifier is held by pointer. Dereferencing compares the contents, as two
      // separate identifiers have different addresses.
      EXPECT_EQ(*type.seq_sdefn().element_identifier(), completeOf(expected.named));
    }
  }
}

using Register = void (*)(xtypes::TypeIdentifierPair&);

// Registers one structure and compares the type object found under its name with the expected
// members. The function pointer must belong to the same structure as the name, since the
// identifiers it returns are compared with the entry for that name.
void checkStructure(const std::string& name, Register registration,
                    const std::vector<std::pair<std::string, MemberType>>& members) {
  SCOPED_TRACE(name);
  xtypes::TypeIdentifierPair ids;
  // Has to run first: the lookups that follow find nothing until the type has been entered.
  // Calling it for a type already registered does no harm, as it returns the identifiers in place.
  registration(ids);
  EXPECT_EQ(ids.type_identifier1(), completeOf(kupolixType(name)));
  const auto object = objectOf(kupolixType(name));
  ASSERT_EQ(object._d(), types::TK_STRUCTURE);
  const auto& structure = object.struct_type();
  EXPECT_EQ(structure.header().detail().type_name(), kupolixType(name));
  // Appendable is one of three exclusive kinds, so final and mutable must both be off. With hashed
  // ids off as well, member ids follow from the position.
  EXPECT_TRUE(structure.struct_flags().IS_APPENDABLE());
  EXPECT_FALSE(structure.struct_flags().IS_FINAL() || structure.struct_flags().IS_MUTABLE() ||
               structure.struct_flags().IS_NESTED() || structure.struct_flags().IS_AUTOID_HASH());
  // The sizes are asserted because the loop indexes both lists with the same counter.
  ASSERT_EQ(structure.member_seq().size(), members.size());
  for (std::size_t i = 0; i < members.size(); ++i) {
    // The position is also the expected member id: guide_stars, the last of 13 members in
    // PresetDataStruct, has id 12. Inserting a member in the middle of a structure would therefore
    // shift the ids after it.
    checkMember(structure.member_seq()[i], static_cast<std::uint32_t>(i), members[i].first, members[i].second);
  }
}

TEST(KupolixDdsTypes, StructuresRegisterTheirMembersInDefinitionOrder) {
  // Created before the first registration, so that anything logged along the way is captured for
  // the check at the end.
  LogCapture log;
  checkStructure("PresetDataStruct", &dds_::register_PresetDataStruct_type_identifier,
                 {{"ra", primitive(types::TK_FLOAT64)},
                  {"dec", primitive(types::TK_FLOAT64)},
                  {"system", string()},
                  {"proper_motion_ra", primitive(types::TK_FLOAT64)},
                  {"proper_motion_dec", primitive(types::TK_FLOAT64)},
                  {"epoch", string()},
                  {"parallax", primitive(types::TK_FLOAT64)},
                  {"radvel", primitive(types::TK_FLOAT64)},
                  {"rshift", primitive(types::TK_FLOAT64)},
                  {"velocity_offset_ra", primitive(types::TK_FLOAT64)},
                  {"velocity_offset_dec", primitive(types::TK_FLOAT64)},
                  {"object_name", string()},
                  {"guide_stars", sequenceOf(kupolixType("GuideStarStruct"), 20)}});
  checkStructure("TrajPointsParam", &dds_::register_TrajPointsParam_type_identifier,
                 {{"tstamp", named(kTimestamp)},
                  {"positions", named(kupolixType("TrajectoryPoints"))},
                  {"max_rel_pos", primitive(types::TK_FLOAT64)},
                  {"max_ref_time", primitive(types::TK_INT32)}});
  checkStructure("TorquesStruct", &dds_::register_TorquesStruct_type_identifier,
                 {{"torque", sequenceOf(types::TK_FLOAT64, 30)}});
  // An enumeration appears as a named type like a structure, not as the integer that carries its
  // value.
  checkStructure("AzrotForwardMaskParam", &dds_::register_AzrotForwardMaskParam_type_identifier,
                 {{"tag", named(kupolixType("AzrotForwardMaskParamId"))}, {"mask", primitive(types::TK_UINT16)}});
  checkStructure("LmSv", &dds_::register_LmSv_type_identifier,
                 {{"common", named(kCommon)}, {"lamp_00_status", primitive(types::TK_UINT16)}});
  checkStructure("AzrotCmds_MoveTo_In", &dds_::register_AzrotCmds_MoveTo_In_type_identifier,
                 {{"dummy", primitive(types::TK_BYTE)}});

  // The remaining primitive kinds, in members of other structures.
  const auto stars = objectOf(kupolixType("GuideStarStruct")).struct_type().member_seq();
  // GuideStarStruct needs no registration call of its own here, because PresetDataStruct holds it
  // and brought it in above. The size is asserted before index 9 is read.
  ASSERT_EQ(stars.size(), 11u);
  checkMember(stars[9], 9, "magnitude", primitive(types::TK_FLOAT32));
  xtypes::TypeIdentifierPair ids;
  // None of the structures registered above holds DsdSv, so it has to be entered before objectOf
  // can find it.
  dds_::register_DsdSv_type_identifier(ids);
  const auto dsd = objectOf(kupolixType("DsdSv")).struct_type().member_seq();
  ASSERT_EQ(dsd.size(), 15u);
  checkMember(dsd[2], 2, "left_door_percent_open", primitive(types::TK_UINT32));
  checkMember(dsd[14], 14, "is_parked", primitive(types::TK_BOOLEAN));
  EXPECT_TRUE(log.messages().empty());
}

TEST(KupolixDdsTypes, EnumerationsRegisterTheirLiteralsInDefinitionOrder) {
  xtypes::TypeIdentifierPair ids;
  dds_::register_DoorSelection_type_identifier(ids);
  dds_::register_AzrotForwardCommandId_type_identifier(ids);
  const auto selection = objectOf(kupolixType("DoorSelection")).enumerated_type();
  // Literals are 32 bits wide, in line with the 4 bytes an enumeration takes in the serialized
  // sample.
  EXPECT_EQ(selection.header().common().bit_bound(), 32);
  EXPECT_EQ(selection.header().detail().type_name(), kupolixType("DoorSelection"));
  const std::vector<std::string> names = {"Left", "Right", "Both"};
  ASSERT_EQ(selection.literal_seq().size(), names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(selection.literal_seq()[i].detail().name(), names[i]);
    // A literal's value is its position in the definition: Left is 0, Right 1 and Both 2.
    // Reordering the literals would change what goes over the wire.
    EXPECT_EQ(selection.literal_seq()[i].common().value(), static_cast<std::int32_t>(i));
    EXPECT_FALSE(selection.literal_seq()[i].common().flags().IS_DEFAULT());
  }
  const auto commands = objectOf(kupolixType("AzrotForwardCommandId")).enumerated_type().literal_seq();
  // For this longer enumeration the count and the last literal are enough to notice one that was
  // added or dropped: 22 literals numbered from 0 must end at 21.
  ASSERT_EQ(commands.size(), 22u);
  EXPECT_EQ(commands[21].detail().name(), "ALC_SEAL_BC_SEAL_DEFL");
  EXPECT_EQ(commands[21].common().value(), 21);
}

// The next two need types that no earlier registration in the process made: under CTest every test
// runs in a process of its own.
TEST(KupolixDdsTypes, HeldTypesAreRegisteredFirstAndEveryTypeOnce) {
  // The registry is shared by the whole process. If one of these types were already in it, the
  // checks below would pass without showing who registered it.
  if (known(kupolixType("GuideStarStruct")) || known(kupolixType("TrajectoryPoints")) || known(kTimestamp)) {
    GTEST_SKIP() << "needs a process where no kupolix type is registered yet";
  }
  LogCapture log;
  xtypes::TypeIdentifierPair preset;
  // One call for the outer structure is expected to enter everything it holds: the star structure,
  // the sequence of stars and the string type.
  dds_::register_PresetDataStruct_type_identifier(preset);
  EXPECT_TRUE(known(kupolixType("GuideStarStruct")));
  // The name of an anonymous sequence is built from its element and its bound, with each "::"
  // turned into an underscore. Types with the same element and bound therefore meet under one
  // name.
  EXPECT_TRUE(known("anonymous_sequence_generated_dds__kupolix_GuideStarStruct_20"));
  EXPECT_TRUE(known("anonymous_string_unbounded"));

  xtypes::TypeIdentifierPair trajectory;
  dds_::register_TrajPointsParam_type_identifier(trajectory);
  EXPECT_TRUE(known(kupolixType("TrajectoryPoints")));
  EXPECT_TRUE(known("anonymous_sequence_double_50"));
  EXPECT_TRUE(known(kTimestamp));

  xtypes::TypeIdentifierPair again;
  dds_::register_PresetDataStruct_type_identifier(again);
  EXPECT_EQ(again, preset);
  // Guards the comparison before it: two pairs left empty would be equal as well, although nothing
  // had been registered.
  EXPECT_NE(preset, xtypes::TypeIdentifierPair());
  EXPECT_TRUE(log.messages().empty());
}

TEST(KupolixDdsTypes, ADifferentTypeUnderATakenNameIsRefused) {
  // The second half of this test takes the name DoorOpMode for an enumeration of its own, which
  // works only while the name is free.
  if (known(kupolixType("DoorOpMode"))) GTEST_SKIP() << "needs a process where DoorOpMode is not registered yet";
  LogCapture log;
  xtypes::TypeIdentifierPair status;
  dds_::register_WfSv_type_identifier(status);

  // Another structure under the name: refused, and the registry keeps the kupolix type.
  xtypes::CompleteTypeObject other = objectOf(kupolixType("WfSv"));
  // Drops one of the two members from the copy, so the object stays a valid structure but differs
  // from the registered one.
  other.struct_type().member_seq().pop_back();
  xtypes::TypeIdentifierPair refused;
  EXPECT_EQ(registry().register_type_object(kupolixType("WfSv"), other, refused), compat::dds::RETCODE_BAD_PARAMETER);
  // The output pair stays at its default after a refusal, so a caller cannot mistake it for a
  // registered type.
  EXPECT_EQ(refused, xtypes::TypeIdentifierPair());
  EXPECT_EQ(objectOf(kupolixType("WfSv")).struct_type().member_seq().size(), 2u);
  xtypes::TypeIdentifierPair again;
  dds_::register_WfSv_type_identifier(again);
  // Equal to the pair from the first call, so the refused attempt left both the type and its
  // identifiers as they were.
  EXPECT_EQ(again, status);

  // A name taken before: the registration finds it known and returns its identifiers, leaving the
  // type that holds the name in place.
  xtypes::TypeIdentifierPair first;
  xtypes::register_enum_type(kupolixType("DoorOpMode"), {"Coupled"}, {"elsewhere", "elsewhere"}, first);
  xtypes::TypeIdentifierPair mode;
  dds_::register_DoorOpMode_type_identifier(mode);
  EXPECT_EQ(mode, first);
  // One literal, the one registered by hand above, so the kupolix definition did not replace it.
  // Unlike register_type_object, the generated function gives no sign of the difference: it
  // returns the identifiers it found and, as the next line checks, logs nothing.
  EXPECT_EQ(objectOf(kupolixType("DoorOpMode")).enumerated_type().literal_seq().size(), 1u);
  EXPECT_TRUE(log.messages().empty());
}

}  // namespace
