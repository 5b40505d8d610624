// The kupolrax records and their DDS data entities: accessor shapes, the default of every member of
// every record, the range each accessor keeps, copies, keys, assignment with another binding, the
// type traits, the factories found by name, and records recognised by a library that did not make
// them.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <type_traits>

#include "KupolraxRecords.hpp"
#include "OtherBinding.hpp"
#include "RecordValues.hpp"
#include "Values.hpp"
#include "kupolrax/Kupolrax.hpp"
#include "kupolrax/dds/KupolraxDdsEntities.hpp"
#include "vantor/corla/CorlaTypeTraits.hpp"
#include "vantor/corla/dds/DdsCorla.hpp"

extern "C" int kupolraxProbeRecordOf(const vantor::corla::ps::DataEntityBase* entity);

namespace {

namespace ddsimpl = generated::ddsimpl::kupolrax;
using namespace kupolrax_values;
using kupolrax_records::equal;
using kupolrax_records::fill;
using vantor::corla::CorlaTypeTraits;

// --- Accessor shapes: by value, named after the member with its first letter upper-cased ---------

#define KUPOLRAX_CHECK_ACCESSORS(Record, position, member, Suffix, T, kind)                                 \
  static_assert(std::is_same_v<decltype(&kupolrax::Record::get##Suffix), T (kupolrax::Record::*)() const>); \
  static_assert(std::is_same_v<decltype(&kupolrax::Record::set##Suffix), void (kupolrax::Record::*)(T)>);
#define KUPOLRAX_CHECK_RECORD(Record, MEMBERS, count)                                                  \
  MEMBERS(KUPOLRAX_CHECK_ACCESSORS)                                                                    \
  static_assert(std::is_base_of_v<vantor::corla::ps::DataEntity<kupolrax::Record>, kupolrax::Record>); \
  static_assert(std::is_abstract_v<kupolrax::Record>);                                                 \
  static_assert(std::is_same_v<ddsimpl::Record::Interface, kupolrax::Record>);
KUPOLRAX_RECORDS(KUPOLRAX_CHECK_RECORD)

std::unique_ptr<vantor::corla::ps::DataEntityBase> makeByName(vantor::corla::dds::detail::DdsCorla& corla,
                                                              const char* traitsName);

// Every member of every record reads its default from a record that the DataEntity factory made,
// from a default-constructed entity and from cloneKey of a record whose members were all set.
TEST(KupolraxRecords, EveryMemberOfEveryRecordStartsAtItsDefault) {
  vantor::corla::dds::detail::DdsCorla corla;
  int checked = 0;
#define KUPOLRAX_CHECK_DEFAULT(Record, position, member, Suffix, T, kind)                         \
  {                                                                                               \
    SCOPED_TRACE(#Record "." #member " (" #T ")");                                                \
    auto made = makeByName(corla, "kupolrax_" #Record);                                           \
    auto* record = dynamic_cast<kupolrax::Record*>(made.get());                                   \
    ASSERT_NE(record, nullptr);                                                                   \
    EXPECT_TRUE(isDefault(record->get##Suffix())) << "from the factory";                          \
    EXPECT_TRUE(isDefault(ddsimpl::Record().get##Suffix())) << "default constructed";             \
    record->set##Suffix(nonDefault<T>(position + 1));                                             \
    EXPECT_TRUE(isDefault(record->cloneKey()->get##Suffix())) << "from cloneKey of a set record"; \
    ++checked;                                                                                    \
  }
#define KUPOLRAX_CHECK_DEFAULTS(Record, MEMBERS, count) MEMBERS(KUPOLRAX_CHECK_DEFAULT)
  KUPOLRAX_RECORDS(KUPOLRAX_CHECK_DEFAULTS)
  EXPECT_EQ(checked, 61);
}

// Each setter keeps the extremes of its type (NaN, infinities and -0.0 bit for bit) and writes only
// its own member of the sample: the one of the same name.
TEST(KupolraxRecords, SettersKeepTheirTypesRangeInTheirOwnMemberOnly) {
#define KUPOLRAX_CHECK_RANGE(Record, position, member, Suffix, T, kind)                         \
  for (T value : extremes<T>()) {                                                               \
    SCOPED_TRACE(#Record "." #member);                                                          \
    ddsimpl::Record entity;                                                                     \
    entity.set##Suffix(value);                                                                  \
    EXPECT_TRUE(same(entity.get##Suffix(), value));                                             \
    ddsimpl::Record::DdsType others = entity.sample();                                          \
    EXPECT_TRUE(same(others.member, value));                                                    \
    others.member = {};                                                                         \
    EXPECT_TRUE(others == ddsimpl::Record::DdsType()) << "the setter wrote another member too"; \
  }
#define KUPOLRAX_CHECK_RANGES(Record, MEMBERS, count) MEMBERS(KUPOLRAX_CHECK_RANGE)
  KUPOLRAX_RECORDS(KUPOLRAX_CHECK_RANGES)
}

TEST(KupolraxRecords, ClonesAreIndependentAndNoRecordHasAKey){
#define KUPOLRAX_CHECK_COPIES(Record, MEMBERS, count)                                \
  {                                                                                  \
    SCOPED_TRACE(#Record);                                                           \
    ddsimpl::Record source;                                                          \
    fill(source, 1);                                                                 \
    std::unique_ptr<kupolrax::Record> clone = source.clone();                        \
    ASSERT_NE(dynamic_cast<ddsimpl::Record*>(clone.get()), nullptr);                 \
    EXPECT_TRUE(equal(*clone, source));                                              \
    fill(*clone, 50);                                                                \
    ddsimpl::Record unchanged;                                                       \
    fill(unchanged, 1);                                                              \
    EXPECT_TRUE(equal(source, unchanged)) << "setting the clone changed its source"; \
    EXPECT_FALSE(source.hasKey());                                                   \
    EXPECT_FALSE(source.keyEquals(source)) << "no key, so not even equal to itself"; \
    EXPECT_FALSE(source.keyEquals(unchanged));                                       \
    std::unique_ptr<kupolrax::Record> key = source.cloneKey();                       \
    ASSERT_NE(dynamic_cast<ddsimpl::Record*>(key.get()), nullptr) << "same binding"; \
    EXPECT_TRUE(equal(*key, ddsimpl::Record()));                                     \
  }
    KUPOLRAX_RECORDS(KUPOLRAX_CHECK_COPIES)}

// Assignment through the record class copies every member between bindings, both ways, including
// the doubles that follow the int16 member at the end of AzrotMeasurements.
TEST(KupolraxRecords, AssignmentCopiesEveryMemberBetweenBindings) {
#define KUPOLRAX_CHECK_ASSIGNMENT(Record, MEMBERS, count) \
  {                                                       \
    SCOPED_TRACE(#Record);                                \
    ddsimpl::Record dds;                                  \
    fill(dds, 3);                                         \
    other_binding::Record other;                          \
    static_cast<kupolrax::Record&>(other) = dds;          \
    EXPECT_TRUE(equal(other, dds));                       \
    fill(other, 20);                                      \
    static_cast<kupolrax::Record&>(dds) = other;          \
    EXPECT_TRUE(equal(dds, other));                       \
    static_cast<kupolrax::Record&>(dds) = dds;            \
    EXPECT_TRUE(equal(dds, other)) << "self-assignment";  \
  }
  KUPOLRAX_RECORDS(KUPOLRAX_CHECK_ASSIGNMENT)

  ddsimpl::AzrotMeasurements dds;
  dds.setArm_lg_ws_pos_set_rad(1.25);
  dds.setArm_lg_ws_pos_ref_rad(-2.5);
  dds.setArm_lg_ws_foll_err_rad(1e-9);
  dds.setArm_lg_ws_pos_fbk_rad(3.75);
  other_binding::AzrotMeasurements other;
  static_cast<kupolrax::AzrotMeasurements&>(other) = dds;
  EXPECT_EQ(other.arm_lg_ws_pos_set_rad, 1.25);
  EXPECT_EQ(other.arm_lg_ws_pos_ref_rad, -2.5);
  EXPECT_EQ(other.arm_lg_ws_foll_err_rad, 1e-9);
  EXPECT_EQ(other.arm_lg_ws_pos_fbk_rad, 3.75);
}

TEST(KupolraxRecords, TypeTraitsNameTheLibraryAndTheRecord) {
  const char* library = CorlaTypeTraits<kupolrax::AzrotMeasurements, true>::libraryName;
  EXPECT_STREQ(library, "kupolrax");
#define KUPOLRAX_CHECK_TRAITS(Record, MEMBERS, count)                                 \
  EXPECT_STREQ((CorlaTypeTraits<kupolrax::Record, true>::name), "kupolrax_" #Record); \
  EXPECT_EQ((CorlaTypeTraits<kupolrax::Record, true>::libraryName), library) << #Record;
  KUPOLRAX_RECORDS(KUPOLRAX_CHECK_TRAITS)
}

std::unique_ptr<vantor::corla::ps::DataEntityBase> makeByName(vantor::corla::dds::detail::DdsCorla& corla,
                                                              const char* traitsName) {
  // The factory returns a pointer to the record class; only the caller knows which.
#define KUPOLRAX_MAKE(Record, MEMBERS, count)                                            \
  if (std::strcmp(traitsName, CorlaTypeTraits<kupolrax::Record, true>::name) == 0) {     \
    return std::unique_ptr<kupolrax::Record>(                                            \
        static_cast<kupolrax::Record*>(corla.createDataEntity("kupolrax", traitsName))); \
  }
  KUPOLRAX_RECORDS(KUPOLRAX_MAKE)
  ADD_FAILURE() << "no record is named " << traitsName;
  return nullptr;
}

// The layer finds each DataEntity factory by library and traits name; the record it makes is the
// DDS entity, and a library that knows the records only from their headers recognises it.
TEST(KupolraxRecords, FactoriesFoundByNameMakeRecordsThatAnotherLibraryRecognises) {
  vantor::corla::dds::detail::DdsCorla corla;
  int position = 0;
#define KUPOLRAX_CHECK_FACTORY(Record, MEMBERS, count)                                 \
  {                                                                                    \
    SCOPED_TRACE(#Record);                                                             \
    auto made = makeByName(corla, CorlaTypeTraits<kupolrax::Record, true>::name);      \
    ASSERT_NE(dynamic_cast<ddsimpl::Record*>(made.get()), nullptr);                    \
    EXPECT_EQ(kupolraxProbeRecordOf(made.get()), position);                            \
    other_binding::Record other;                                                       \
    EXPECT_EQ(kupolraxProbeRecordOf(&other), position) << "any binding of the record"; \
    ++position;                                                                        \
  }
  KUPOLRAX_RECORDS(KUPOLRAX_CHECK_FACTORY)
  EXPECT_EQ(kupolraxProbeRecordOf(nullptr), -1);
}

}  // namespace
