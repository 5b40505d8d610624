// The kupolrax DDS types: what each topic data type declares, and the type object that each
// registration enters in the registry (appendable, keyless, one primitive member per record member
// with its position as member id).

#include <gtest/gtest.h>

#include <fastrtps/types/TypeObject.h>

#include <cstdint>
#include <string>

#include "KupolraxRecords.hpp"
#include "LogCapture.hpp"
#include "corla/dds/compat/TypeObjectRegistry.hpp"
#include "kupolrax/dds/KupolraxDdsTopicDataTypes.hpp"

namespace {

namespace dds_ = generated::dds_::kupolrax;
namespace xtypes = vantor::corla::dds::compat::xtypes;
namespace compat = vantor::corla::dds::compat;
namespace types = eprosima::fastrtps::types;

// Registration and lookup share this qualified name: "LmMeasurements" becomes
// "generated::dds_::kupolrax::LmMeasurements". The topic data type, the registry key and the type
// object's header are all compared with it, so a changed namespace has to be changed here too.
std::string typeName(const std::string& record) { return "generated::dds_::kupolrax::" + record; }

template <class PubSubType>
void checkDeclarations(const std::string& record, std::uint32_t maxSize) {
  // The expectations below are shared by all records, so only this trace tells which record
  // failed.
  SCOPED_TRACE(record);
  PubSubType type;
  typename PubSubType::Sample sample;
  compat::rtps::InstanceHandle_t handle;
  EXPECT_EQ(type.get_name(), typeName(record));
  // The match is exact, not an upper bound: a member that enlarges a record's largest serialized
  // form needs a new number in the test below.
  EXPECT_EQ(type.max_serialized_type_size, maxSize);
  EXPECT_TRUE(type.is_bounded());
  EXPECT_FALSE(type.is_compute_key_provided);
  // A keyless type has nothing to compute a key from, so the call must report false; the handle is
  // only there to satisfy the signature and is not examined.
  EXPECT_FALSE(type.compute_key(static_cast<const void*>(&sample), handle, false));
  // Not plain in either representation means that a sample has to go through serialization and
  // cannot be handed over as a raw memory image.
  EXPECT_FALSE(type.is_plain(compat::dds::XCDR_DATA_REPRESENTATION));
  EXPECT_FALSE(type.is_plain(compat::dds::XCDR2_DATA_REPRESENTATION));
  // The sample is already a live object; the type is expected to decline constructing one in the
  // given memory.
  EXPECT_FALSE(type.construct_sample(&sample));
}

// This list is written by hand rather than expanded from the record table, so a new record is not
// checked here until it gets its own line.
TEST(KupolraxDdsTypes, TopicDataTypesAreBoundedWithTheirLargestSizes) {
  checkDeclarations<dds_::AzrotMeasurementsPubSubType>("AzrotMeasurements", 156);
  checkDeclarations<dds_::CpMeasurementsPubSubType>("CpMeasurements", 20);
  checkDeclarations<dds_::DmMeasurementsPubSubType>("DmMeasurements", 12);
  checkDeclarations<dds_::DsdMeasurementsPubSubType>("DsdMeasurements", 12);
  checkDeclarations<dds_::PsMeasurementsPubSubType>("PsMeasurements", 12);
  checkDeclarations<dds_::LmMeasurementsPubSubType>("LmMeasurements", 12);
  checkDeclarations<dds_::RaMeasurementsPubSubType>("RaMeasurements", 16);
  checkDeclarations<dds_::ThMeasurementsPubSubType>("ThMeasurements", 20);
  checkDeclarations<dds_::WfMeasurementsPubSubType>("WfMeasurements", 12);
  checkDeclarations<dds_::WsMeasurementsPubSubType>("WsMeasurements", 20);
}

// Maps the kind column of the member table, turned into text by the macro below, to the type kind
// in the type object. Any text not listed falls through to TK_FLOAT64, so a new kind needs its own
// line or its members will be compared with a double.
types::TypeKind primitiveKind(const std::string& kind) {
  if (kind == "Bool") return types::TK_BOOLEAN;
  if (kind == "Int16") return types::TK_INT16;
  if (kind == "Uint16") return types::TK_UINT16;
  if (kind == "Int32") return types::TK_INT32;
  return types::TK_FLOAT64;
}

// Runs one registration, checks that it yielded a complete identifier, then fetches the type
// object by name rather than by that identifier, so both routes are exercised. The checks are
// EXPECT because ASSERT cannot be used in a function that returns a value; after a failure the
// function still goes on to return a structure.
types::CompleteStructType registeredStructure(const std::string& record,
                                              void (*registration)(xtypes::TypeIdentifierPair&)) {
  xtypes::TypeIdentifierPair ids;
  registration(ids);
  // Starts as false so that the check after the call passes only if the call itself set it.
  bool found = false;
  EXPECT_EQ(xtypes::retrieve_complete_type_identifier(ids, found)._d(), types::EK_COMPLETE);
  EXPECT_TRUE(found);
  xtypes::CompleteTypeObject object;
  EXPECT_EQ(xtypes::type_object_registry().get_type_object(typeName(record), object), compat::dds::RETCODE_OK);
  EXPECT_EQ(object._d(), types::TK_STRUCTURE);
  return object.struct_type();
}

// Every record's type object against the member table: ids from 0 in member order, the member
// names, and the primitive type of each.
TEST(KupolraxDdsTypes, TypeObjectsHoldEveryMemberWithItsIdNameAndPrimitiveType) {
  // Created ahead of the registrations because the test ends by expecting that none of them logged
  // anything.
  LogCapture log;
// Expands inside the block of the next macro and uses its local members. The size check comes
// first and leaves the test when the list is too short, so the index is never out of range. A
// member at position 2 must sit at index 2 and carry id 2.
#define KUPOLRAX_CHECK_MEMBER(Record, position, member, Suffix, T, kind)                                       \
  {                                                                                                            \
    SCOPED_TRACE(#member);                                                                                     \
    ASSERT_LT(std::size_t{position}, members.size());                                                          \
    const auto& m = members[position];                                                                         \
    EXPECT_EQ(m.common().member_id(), std::uint32_t{position});                                                \
    EXPECT_EQ(m.detail().name(), #member);                                                                     \
    EXPECT_EQ(m.common().member_type_id()._d(), primitiveKind(#kind));                                         \
    const auto& flags = m.common().member_flags();                                                             \
    EXPECT_FALSE(flags.IS_KEY() || flags.IS_OPTIONAL() || flags.IS_MUST_UNDERSTAND() || flags.IS_EXTERNAL() || \
                 flags.TRY_CONSTRUCT1() || flags.TRY_CONSTRUCT2());                                            \
  }
// The record name is pasted into the function name, so LmMeasurements calls
// register_LmMeasurements_type_identifier. The size comparison catches surplus members, which the
// checks per member would not notice. The local structure outlives the reference to its member
// sequence.
#define KUPOLRAX_CHECK_TYPE_OBJECT(Record, MEMBERS, count)                                           \
  {                                                                                                  \
    SCOPED_TRACE(#Record);                                                                           \
    const auto structure = registeredStructure(#Record, &dds_::register_##Record##_type_identifier); \
    EXPECT_EQ(structure.header().detail().type_name(), typeName(#Record));                           \
    EXPECT_TRUE(structure.struct_flags().IS_APPENDABLE());                                           \
    EXPECT_FALSE(structure.struct_flags().IS_FINAL() || structure.struct_flags().IS_MUTABLE() ||     \
                 structure.struct_flags().IS_NESTED() || structure.struct_flags().IS_AUTOID_HASH()); \
    const auto& members = structure.member_seq();                                                    \
    EXPECT_EQ(members.size(), std::size_t{count});                                                   \
    MEMBERS(KUPOLRAX_CHECK_MEMBER)                                                                   \
  }
  KUPOLRAX_RECORDS(KUPOLRAX_CHECK_TYPE_OBJECT)
  EXPECT_TRUE(log.messages().empty());
}

TEST(KupolraxDdsTypes, ARecordRegisteredTwiceIsRegisteredOnce) {
  LogCapture log;
  xtypes::TypeIdentifierPair first;
  dds_::register_LmMeasurements_type_identifier(first);
  xtypes::TypeIdentifierPair again;
  dds_::register_LmMeasurements_type_identifier(again);
  // Without this, two registrations that both left their pair empty would pass the equality check
  // below.
  EXPECT_NE(first, xtypes::TypeIdentifierPair());
  EXPECT_EQ(again, first);
  EXPECT_TRUE(log.messages().empty());
}

}  // namespace
