// Type-object registration: the registry's answers, the registration of a structure from its
// description (dependent types first, once), the type objects it builds, and its log texts.

#include <gtest/gtest.h>
#include <atomic>

#include <fastrtps/types/TypeObjectFactory.h>

#include <thread>

#include "LogCapture.hpp"
#include "corla/dds/compat/TypeObjectRegistry.hpp"
#include "corla/dds/compat/TypeRegistration.hpp"
#include "kravif/dds/CommonSvParameters.hpp"
#include "vantor/corla/dds/idl/Timestamp.hpp"

namespace {

namespace xtypes = vantor::corla::dds::compat::xtypes;
namespace fdds = vantor::corla::dds::compat::dds;
namespace types = eprosima::fastrtps::types;
using xtypes::MemberKind;

// Stands for the source file in each registration below. The logging test expects it back
// unchanged in the log entry, so it is plain data and need not match a real path.
constexpr const char* kFile = "tests/dds/type_registry_test";

// The registry is one object for the whole process: types registered by one test stay known to the
// tests that run after it.
xtypes::TypeObjectRegistry& registry() { return xtypes::type_object_registry(); }

// Looks the name up without registering anything, so it can be used both before and after a
// registration to see what that registration changed.
bool known(const std::string& name) {
  xtypes::TypeIdentifierPair ids;
  return registry().get_type_identifiers(name, ids) == fdds::RETCODE_OK;
}

// A failed lookup is recorded as a non-fatal failure and an empty object is returned, so callers
// that go on to read a union branch should check the discriminator first.
xtypes::CompleteTypeObject objectOf(const std::string& name) {
  xtypes::CompleteTypeObject object;
  EXPECT_EQ(registry().get_type_object(name, object), fdds::RETCODE_OK) << name;
  return object;
}

// Goes from name to identifier pair to the complete identifier of that pair. Tests compare members
// against this value instead of a hash written out by hand.
types::TypeIdentifier completeOf(const std::string& name) {
  xtypes::TypeIdentifierPair ids;
  EXPECT_EQ(registry().get_type_identifiers(name, ids), fdds::RETCODE_OK) << name;
  bool found = false;
  auto id = xtypes::retrieve_complete_type_identifier(ids, found);
  EXPECT_TRUE(found) << name;
  return id;
}

// --- A small family of test types -------------------------------------------------------------

// Counted from every thread of the concurrent registration test.
std::atomic<int> elementRegistrations{0};

// Proves the order from inside the callback: while an element is being registered, its user must
// still be unknown. The check also fails if the callback runs again after test::Outer exists, so a
// needless second registration shows up here as well as in the counter.
void register_Element_type_identifier(xtypes::TypeIdentifierPair& ids) {
  ++elementRegistrations;
  EXPECT_FALSE(known("test::Outer")) << "the element must be registered before its user";
  xtypes::register_struct_type("test::Element", xtypes::Extensibility::Appendable,
                               {{"x", MemberKind::Primitive, "_double"}}, {kFile, __func__}, ids);
}

// Literals get their values from their position in the list: IDLE 0, MOVING 1, PARKED 2.
// Reordering them changes the type object.
void register_Mode_type_identifier(xtypes::TypeIdentifierPair& ids) {
  xtypes::register_enum_type("test::Mode", {"IDLE", "MOVING", "PARKED"}, {kFile, __func__}, ids);
}

// Covers the member kinds side by side. Each entry gives name, kind, type name, bound and, for a
// type that must exist first, the function that registers it. Entries that need no such function,
// such as the primitives and the string, leave it out. The position in the list becomes the member
// id, so tstamp is member 6.
void register_Outer_type_identifier(xtypes::TypeIdentifierPair& ids) {
  xtypes::register_struct_type(
      "test::Outer", xtypes::Extensibility::Appendable,
      {{"flag", MemberKind::Primitive, "_bool"},
       {"count", MemberKind::Primitive, "_uint16_t"},
       {"label", MemberKind::String},
       {"points", MemberKind::PrimitiveSequence, "_double", 50},
       {"elements", MemberKind::StructSequence, "test::Element", 20, &register_Element_type_identifier},
       {"mode", MemberKind::Named, "test::Mode", 0, &register_Mode_type_identifier},
       {"tstamp", MemberKind::Named, "generated::dds_::vantor::corla::types::Timestamp", 0,
        &generated::dds_::vantor::corla::types::register_Timestamp_type_identifier}},
      {kFile, __func__}, ids);
}

TEST(TypeObjectRegistry, AnswersLikeTheNewerRegistry) {
  xtypes::TypeIdentifierPair ids;
  // An unknown name is reported as missing data, not as a bad parameter; the refusals further down
  // use the other code.
  EXPECT_EQ(registry().get_type_identifiers("test::NeverRegistered", ids), fdds::RETCODE_NO_DATA);
  // Primitive names are known without any registration, which is what lets member descriptions
  // refer to them by name alone.
  ASSERT_EQ(registry().get_type_identifiers("_double", ids), fdds::RETCODE_OK);
  EXPECT_EQ(ids.type_identifier1()._d(), types::TK_FLOAT64);

  // A type object: new, then again equal, then different under the same name.
  types::CompleteTypeObject first;
  // A small enumeration is enough here. The two objects differ in nothing but the bit bound, 32
  // against 16, so the refusal below can come from that difference alone.
  first._d(types::TK_ENUM);
  first.enumerated_type().header().detail().type_name("test::Registry");
  first.enumerated_type().header().common().bit_bound(32);
  types::CompleteTypeObject second = first;
  second.enumerated_type().header().common().bit_bound(16);

  xtypes::TypeIdentifierPair registered;
  ASSERT_EQ(registry().register_type_object("test::Registry", first, registered), fdds::RETCODE_OK);
  EXPECT_EQ(registered.type_identifier1()._d(), types::EK_COMPLETE);
  xtypes::TypeIdentifierPair again;
  // Registering an equal object again succeeds and yields the same identifiers. Concurrent
  // registration relies on this, since several threads may register the same type.
  EXPECT_EQ(registry().register_type_object("test::Registry", first, again), fdds::RETCODE_OK);
  EXPECT_EQ(again, registered);
  // A refused registration must leave the caller's pair as it was, here still default-constructed.
  xtypes::TypeIdentifierPair untouched;
  EXPECT_EQ(registry().register_type_object("test::Registry", second, untouched), fdds::RETCODE_BAD_PARAMETER);
  EXPECT_EQ(untouched, xtypes::TypeIdentifierPair());

  // The 2.9 library's factory knows the type as well.
  const types::TypeIdentifier* inFactory =
      types::TypeObjectFactory::get_instance()->get_type_identifier("test::Registry", true);
  // Fatal, because the next line dereferences the pointer.
  ASSERT_NE(inFactory, nullptr);
  EXPECT_EQ(*inFactory, registered.type_identifier1());

  // A plain identifier: bound once; a different one, or a hash, is refused.
  xtypes::TypeIdentifierPair string;
  string.type_identifier1()._d(types::TI_STRING8_SMALL);
  string.type_identifier1().string_sdefn().bound(8);
  EXPECT_EQ(registry().register_type_identifier("test::string8", string), fdds::RETCODE_OK);
  EXPECT_EQ(registry().register_type_identifier("test::string8", string), fdds::RETCODE_OK);
  // The same name with bound 9 instead of 8 is a conflict: the first binding stands.
  string.type_identifier1().string_sdefn().bound(9);
  EXPECT_EQ(registry().register_type_identifier("test::string8", string), fdds::RETCODE_BAD_PARAMETER);
  EXPECT_EQ(registry().register_type_identifier("test::hash", registered), fdds::RETCODE_BAD_PARAMETER);
}

TEST(TypeRegistration, RegistersDependentTypesFirstAndEveryTypeOnce) {
  LogCapture log;
  // Needs a process in which test::Outer and test::Element are still unregistered, so this test
  // has to run before the others that register them. Otherwise the order check and the count of 1
  // below would mean nothing.
  ASSERT_FALSE(known("test::Outer"));
  xtypes::TypeIdentifierPair ids;
  register_Outer_type_identifier(ids);
  EXPECT_EQ(elementRegistrations, 1);
  // Besides the named types, the anonymous ones built for members are registered under derived
  // names: the points member, a sequence of _double bounded at 50, becomes
  // anonymous_sequence_double_50.
  for (const char* name :
       {"test::Outer", "test::Element", "test::Mode", "generated::dds_::vantor::corla::types::Timestamp",
        "anonymous_string_unbounded", "anonymous_sequence_double_50", "anonymous_sequence_test_Element_20"}) {
    EXPECT_TRUE(known(name)) << name;
  }
  // The first identifier of the returned pair is the complete one, which other tests here also
  // depend on.
  EXPECT_EQ(ids.type_identifier1(), completeOf("test::Outer"));

  // The second call must find the type and return the same pair without entering the element's
  // callback, so the counter stays at 1.
  xtypes::TypeIdentifierPair again;
  register_Outer_type_identifier(again);
  EXPECT_EQ(again, ids);
  EXPECT_EQ(elementRegistrations, 1);
  EXPECT_TRUE(log.messages().empty());
}

TEST(TypeRegistration, BuildsTheCompleteStructure) {
  xtypes::TypeIdentifierPair ids;
  register_Outer_type_identifier(ids);
  const auto object = objectOf("test::Outer");
  // Fatal, because struct_type() is meaningful only when the discriminator says structure.
  ASSERT_EQ(object._d(), types::TK_STRUCTURE);
  const auto& structType = object.struct_type();
  EXPECT_TRUE(structType.struct_flags().IS_APPENDABLE());
  EXPECT_FALSE(structType.struct_flags().IS_FINAL() || structType.struct_flags().IS_MUTABLE() ||
               structType.struct_flags().IS_NESTED() || structType.struct_flags().IS_AUTOID_HASH());
  EXPECT_EQ(structType.header().detail().type_name(), "test::Outer");

  const std::vector<std::string> names = {"flag", "count", "label", "points", "elements", "mode", "tstamp"};
  const auto& members = structType.member_seq();
  ASSERT_EQ(members.size(), names.size());
  for (std::size_t i = 0; i < members.size(); ++i) {
    // Member ids follow the order of the description from 0, so mode, sixth in the list, has id 5.
    EXPECT_EQ(members[i].common().member_id(), i);
    EXPECT_EQ(members[i].detail().name(), names[i]);
    const auto& flags = members[i].common().member_flags();
    // No member flag is set, the two try-construct bits included. These flags are part of the type
    // object and therefore of its hash, so setting one would change the type's identifier.
    EXPECT_FALSE(flags.IS_KEY() || flags.IS_OPTIONAL() || flags.IS_MUST_UNDERSTAND() || flags.IS_EXTERNAL() ||
                 flags.TRY_CONSTRUCT1() || flags.TRY_CONSTRUCT2())
        << names[i];
  }
  EXPECT_EQ(members[0].common().member_type_id()._d(), types::TK_BOOLEAN);
  EXPECT_EQ(members[1].common().member_type_id()._d(), types::TK_UINT16);

  const auto& label = members[2].common().member_type_id();
  // A string described without a bound is a small string with bound 0, which means unbounded, not
  // empty.
  EXPECT_EQ(label._d(), types::TI_STRING8_SMALL);
  EXPECT_EQ(label.string_sdefn().bound(), 0);

  const auto& points = members[3].common().member_type_id();
  // Bounds up to 255 use the small form of the sequence identifier; 50 and 20 both fit.
  ASSERT_EQ(points._d(), types::TI_PLAIN_SEQUENCE_SMALL);
  EXPECT_EQ(points.seq_sdefn().bound(), 50);
  // A primitive element has one identifier for both the complete and the minimal form, hence
  // EK_BOTH. The structure element below is named by the hash of its complete object, hence
  // EK_COMPLETE.
  EXPECT_EQ(points.seq_sdefn().header().equiv_kind(), types::EK_BOTH);
  EXPECT_EQ(points.seq_sdefn().element_identifier()->_d(), types::TK_FLOAT64);

  const auto& elements = members[4].common().member_type_id();
  ASSERT_EQ(elements._d(), types::TI_PLAIN_SEQUENCE_SMALL);
  EXPECT_EQ(elements.seq_sdefn().bound(), 20);
  EXPECT_EQ(elements.seq_sdefn().header().equiv_kind(), types::EK_COMPLETE);
  EXPECT_EQ(*elements.seq_sdefn().element_identifier(), completeOf("test::Element"));

  // A named member carries the complete identifier of its type directly, without a wrapper as for
  // sequences.
  EXPECT_EQ(members[5].common().member_type_id(), completeOf("test::Mode"));
  EXPECT_EQ(members[6].common().member_type_id(), completeOf("generated::dds_::vantor::corla::types::Timestamp"));

  const auto mode = objectOf("test::Mode");
  ASSERT_EQ(mode._d(), types::TK_ENUM);
  EXPECT_EQ(mode.enumerated_type().header().common().bit_bound(), 32);
  const auto& literals = mode.enumerated_type().literal_seq();
  ASSERT_EQ(literals.size(), 3u);
  EXPECT_EQ(literals[2].detail().name(), "PARKED");
  // The third literal has value 2, its index in the registered list.
  EXPECT_EQ(literals[2].common().value(), 2);
  EXPECT_FALSE(literals[0].common().flags().IS_DEFAULT());
}

TEST(TypeRegistration, OutsideTypesHaveTheirMembers) {
  xtypes::TypeIdentifierPair ids;
  generated::dds_::kravif::register_CommonSvParameters_type_identifier(ids);
  const auto common = objectOf("generated::dds_::kravif::CommonSvParameters");
  const auto& members = common.struct_type().member_seq();
  // Fatal, because the members are then read by index.
  ASSERT_EQ(members.size(), 3u);
  EXPECT_EQ(members[0].detail().name(), "timestamp");
  EXPECT_EQ(members[0].common().member_type_id()._d(), types::TK_FLOAT64);
  EXPECT_EQ(members[1].detail().name(), "quality");
  EXPECT_EQ(members[1].common().member_type_id()._d(), types::TK_BOOLEAN);
  EXPECT_EQ(members[2].detail().name(), "display_value");
  EXPECT_EQ(members[2].common().member_type_id()._d(), types::TI_STRING8_SMALL);
  EXPECT_EQ(ids.type_identifier1(), completeOf("generated::dds_::kravif::CommonSvParameters"));

  generated::dds_::vantor::corla::types::register_Timestamp_type_identifier(ids);
  const auto timestamp = objectOf("generated::dds_::vantor::corla::types::Timestamp");
  const auto& stamp = timestamp.struct_type();
  ASSERT_EQ(stamp.member_seq().size(), 1u);
  EXPECT_EQ(stamp.member_seq()[0].detail().name(), "timestamp");
  EXPECT_TRUE(stamp.struct_flags().IS_APPENDABLE());
}

// A registering function that leaves its type unknown. It drives the registration past the
// callback into the case where the dependent type still has no identifier.
void doesNothing(xtypes::TypeIdentifierPair&) {}

// Each case fails for one reason. The first two name a primitive that does not exist, as a member
// and as a sequence element, and give "unknown". The last two name a type whose registering
// function registers nothing, and give "inconsistent".
TEST(TypeRegistration, LogsWhatItCannotDescribeAndRegistersNothing) {
  struct Case {
    const char* type;
    xtypes::MemberDescription member;
    const char* message;
  };
  const Case cases[] = {
      {"test::BadPrimitive",
       {"ra", MemberKind::Primitive, "_int128_t"},
       "ra Structure member TypeIdentifier unknown to TypeObjectRegistry."},
      {"test::BadSequenceElement",
       {"values", MemberKind::PrimitiveSequence, "_int128_t", 5},
       "Sequence element TypeIdentifier unknown to TypeObjectRegistry."},
      {"test::UnregisteredElement",
       {"values", MemberKind::StructSequence, "test::Nowhere", 5, &doesNothing},
       "Sequence element TypeIdentifier inconsistent."},
      {"test::UnregisteredMember",
       {"inner", MemberKind::Named, "test::Nowhere", 0, &doesNothing},
       "Structure inner member TypeIdentifier inconsistent."},
  };
  for (const Case& c : cases) {
    LogCapture log;
    xtypes::TypeIdentifierPair ids;
    // The member before the bad one is valid, so the failure comes partway through the list. The
    // structure must still not be registered and the caller's pair must stay empty.
    xtypes::register_struct_type(c.type, xtypes::Extensibility::Appendable,
                                 {{"first", MemberKind::Primitive, "_double"}, c.member}, {kFile, "registerCase"}, ids);
    EXPECT_FALSE(known(c.type)) << c.type;
    EXPECT_EQ(ids, xtypes::TypeIdentifierPair()) << c.type;
    const auto entries = log.entries();
    ASSERT_EQ(entries.size(), 1u) << c.type;
    EXPECT_EQ(entries[0].message, c.message);
    EXPECT_EQ(entries[0].category, "XTYPES_TYPE_REPRESENTATION");
    // File and function are those passed in by the caller, not the place in the registration code
    // where the error is raised.
    EXPECT_EQ(entries[0].file, kFile);
    EXPECT_EQ(entries[0].function, "registerCase");
    EXPECT_EQ(entries[0].kind, eprosima::fastdds::dds::Log::Kind::Error);
  }
}

// Uses a structure of its own so that the threads meet an unknown type even after the other tests
// have run. If test::Element is already known, its callback must not run, since by then
// test::Outer may be registered too.
void register_Concurrent_type_identifier(xtypes::TypeIdentifierPair& ids) {
  xtypes::register_struct_type(
      "test::Concurrent", xtypes::Extensibility::Appendable,
      {{"label", MemberKind::String},
       {"values", MemberKind::PrimitiveSequence, "_float", 30},
       {"elements", MemberKind::StructSequence, "test::Element", 30, &register_Element_type_identifier}},
      {kFile, __func__}, ids);
}

// Threads that find a type unknown at the same time all register it; equal type objects are no
// conflict, and every thread ends with the same identifiers.
TEST(TypeRegistration, ConcurrentRegistrationsAgree) {
  LogCapture log;
  // Sized before the threads start and never resized, so the reference each thread holds stays
  // valid. Each thread writes its own pair, and the pairs are read only after all threads are
  // joined.
  std::vector<xtypes::TypeIdentifierPair> ids(8);
  std::vector<std::thread> threads;
  for (auto& pair : ids) threads.emplace_back([&pair] { register_Concurrent_type_identifier(pair); });
  for (auto& thread : threads) thread.join();
  for (const auto& pair : ids) EXPECT_EQ(pair, ids.front());
  EXPECT_EQ(ids.front().type_identifier1(), completeOf("test::Concurrent"));
  // A clash between equal registrations would show up in the log, so it must stay empty.
  EXPECT_TRUE(log.messages().empty());
}

TEST(TypeRegistration, NamesAnonymousSequences) {
  // The leading underscore of a primitive is dropped, and each "::" turns into one underscore.
  // That is why "dds_::" gives two underscores in the second name.
  EXPECT_EQ(xtypes::anonymous_sequence_name("_double", 50), "anonymous_sequence_double_50");
  EXPECT_EQ(xtypes::anonymous_sequence_name("generated::dds_::kupolix::GuideStarStruct", 20),
            "anonymous_sequence_generated_dds__kupolix_GuideStarStruct_20");
}

}  // namespace
