// The schema as the library registers it with protobuf's generated pool, and its wire form.
#include <string>
#include <vector>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <gtest/gtest.h>

#include "Kupolix.pb.h"

// Exported by the library for the schemas that import this one (protoc does not declare it).
const google::protobuf::internal::DescriptorTable* descriptor_table_Kupolix_2eproto_getter();

namespace {

namespace pb = google::protobuf;
namespace msg = generated::rux::kupolix;
using Field = pb::FieldDescriptor;

// Finds the file by its registered name, which works only if the library's generated code is
// linked in. It throws instead of asserting because gtest's ASSERT macros need a function
// returning void; gtest reports the exception as a failure of the running test. The pool owns the
// descriptor, so the reference stays valid after the call.
const pb::FileDescriptor& schema() {
  const pb::FileDescriptor* file = pb::DescriptorPool::generated_pool()->FindFileByName("Kupolix.proto");
  if (file == nullptr) throw std::runtime_error("Kupolix.proto is not registered");
  return *file;
}

// Takes the name without the package, for example "CpCmds_Call", and searches top-level messages
// only. A misspelled name in a table thus ends the test with the name in its message, not with a
// null dereference.
const pb::Descriptor& message(const std::string& name) {
  const pb::Descriptor* found = schema().FindMessageTypeByName(name);
  if (found == nullptr) throw std::runtime_error("no message " + name);
  return *found;
}

// Partial serialization skips the check for required fields, so tests can produce the bytes of an
// incomplete message and let the parser judge them. The ordinary serializer would refuse such a
// message.
std::string bytes(const pb::MessageLite& message) {
  std::string out;
  EXPECT_TRUE(message.SerializePartialToString(&out));
  return out;
}

// The definitions of the package in their order; enumerations are listed apart in the schema.
const std::vector<std::string> kStructures = {"GuideStarStruct",
                                              "PresetDataStruct",
                                              "TrajectoryPoints",
                                              "TrajPointsParam",
                                              "TrajPoliParam",
                                              "AddPresetParam",
                                              "PanelDeviceParam",
                                              "TorquesStruct",
                                              "AzrotSv",
                                              "AzrotForwardCommandParam",
                                              "AzrotForwardMaskParam",
                                              "CpSv",
                                              "DmSv",
                                              "LmSv",
                                              "RaSv",
                                              "DsdSv",
                                              "PsSv",
                                              "ThSv",
                                              "WfSv",
                                              "WsSv"};
// Interleaves the 20 structures of kStructures with 8 interfaces, recognized by their suffix. The
// order matters: the message order test walks this list to build the sequence it expects, so a new
// definition belongs at its place here, and in kStructures too if it is a structure.
const std::vector<std::string> kDefinitionOrder = {"GuideStarStruct",
                                                   "PresetDataStruct",
                                                   "TrajectoryPoints",
                                                   "TrajPointsParam",
                                                   "TrajPoliParam",
                                                   "AddPresetParam",
                                                   "PanelDeviceParam",
                                                   "TorquesStruct",
                                                   "AzrotSv",
                                                   "AzrotForwardCommandParam",
                                                   "AzrotForwardMaskParam",
                                                   "AzrotCmds",
                                                   "CpSv",
                                                   "CpCmds",
                                                   "DmSv",
                                                   "LmSv",
                                                   "LmCmds",
                                                   "RaSv",
                                                   "DsdSv",
                                                   "DsdCmds",
                                                   "PsSv",
                                                   "PsCmds",
                                                   "ThSv",
                                                   "ThCmds",
                                                   "WfSv",
                                                   "WfCmds",
                                                   "WsSv",
                                                   "WsCmds"};

// The length test comes first because size() - 4 is unsigned and would wrap for shorter names. For
// "CpCmds" the comparison starts at index 2 and matches; a bare "Cmds" is refused, as it has no
// interface name in front.
bool isInterface(const std::string& name) { return name.size() > 4 && name.compare(name.size() - 4, 4, "Cmds") == 0; }

// The methods of an interface, in the order of their alternatives in its call message.
std::vector<std::string> methods(const std::string& interface) {
  // The names come from the schema itself, so this list alone cannot reveal a missing method. The
  // fixed totals and the numbers checked in the tests below do that.
  const pb::Descriptor& call = message(interface + "_Call");
  std::vector<std::string> names;
  for (int i = 0; i < call.field_count(); ++i) names.push_back(call.field(i)->name());
  return names;
}

TEST(KupolixSchema, FileIsProto2WithItsPackageImportsAndNothingElse) {
  const pb::FileDescriptor& file = schema();
  EXPECT_EQ(file.package(), "generated.rux.kupolix");
  EXPECT_EQ(file.syntax(), pb::FileDescriptor::SYNTAX_PROTO2);
  ASSERT_EQ(file.dependency_count(), 3);
  EXPECT_EQ(file.dependency(0)->name(), "rux.proto");
  EXPECT_EQ(file.dependency(1)->name(), "corlaTypes.proto");
  EXPECT_EQ(file.dependency(2)->name(), "Kravif.proto");
  // The total follows from the definitions: 20 structures, 4 messages for each of the 8 interfaces
  // (Call, Request, Return, Reply) and an In and an Out for each of the 89 methods, so 20 + 32 +
  // 178 = 230. Adding one method raises it by 2.
  EXPECT_EQ(file.message_type_count(), 230);
  EXPECT_EQ(file.enum_type_count(), 8);
  EXPECT_EQ(file.service_count(), 0);
  EXPECT_EQ(file.extension_count(), 0);
  // Zero bytes means that no file option is set at all, whichever option it might be.
  EXPECT_EQ(file.options().ByteSizeLong(), 0u);
  for (int i = 0; i < file.message_type_count(); ++i) {
    const pb::Descriptor& m = *file.message_type(i);
    // Counts cannot be negative, so a sum of zero proves each of them zero. This rules out map
    // fields as well, since protobuf represents them by a nested entry type.
    EXPECT_EQ(m.nested_type_count() + m.enum_type_count() + m.extension_count(), 0) << m.name();
  }
}

// Rebuilds the full list of message names and compares it in order. A structure contributes its
// own name; an interface with n methods contributes 2n + 4 names, with all inputs before Call and
// Request and all outputs before Return and Reply. With its 40 methods AzrotCmds fills 84
// consecutive places.
TEST(KupolixSchema, MessagesFollowTheDefinitionsWithEachInterfaceAsOneBlock) {
  std::vector<std::string> expected;
  int methodTotal = 0;
  for (const std::string& name : kDefinitionOrder) {
    if (!isInterface(name)) {
      expected.push_back(name);
      continue;
    }
    const std::vector<std::string> names = methods(name);
    methodTotal += static_cast<int>(names.size());
    for (const auto& m : names) expected.push_back(name + "_" + m + "_In");
    expected.push_back(name + "_Call");
    expected.push_back(name + "_Request");
    for (const auto& m : names) expected.push_back(name + "_" + m + "_Out");
    expected.push_back(name + "_Return");
    expected.push_back(name + "_Reply");
  }
  std::vector<std::string> actual;
  for (int i = 0; i < schema().message_type_count(); ++i) actual.push_back(schema().message_type(i)->name());
  EXPECT_EQ(actual, expected);
  // These numbers are the independent anchor: a method missing from the schema would vanish from
  // the expected and the actual list alike, and the comparison above would still hold.
  EXPECT_EQ(methodTotal, 89);
  EXPECT_EQ(methods("AzrotCmds").size(), 40u);
  EXPECT_EQ(methods("WsCmds").size(), 31u);
}

// One expected field. It is looked up by message and number, and name, label and type are then
// compared, so a renumbered field appears as a mismatch or as a missing one.
struct Row {
  std::string message;
  int number;
  std::string name;
  Field::Label label;
  std::string type;  // the scalar type's name, or the full name of the message or enumeration
};

// The order of the checks matters. For a message or enumeration field type_name() gives just
// "message" or "enum", which would not tell which one is meant, so the full name is taken first
// and the scalar name is the fallback.
std::string typeName(const Field& field) {
  if (field.message_type() != nullptr) return field.message_type()->full_name();
  if (field.enum_type() != nullptr) return field.enum_type()->full_name();
  return field.type_name();
}

// The rows pin one or more examples for each kind of member instead of listing the whole schema.
// Signed and unsigned 32-bit members use the fixed-width types, while the 16-bit mask is a plain
// uint32. A return value is optional where the output also has an exception field, since either
// may be the one present, and required where it stands alone.
TEST(KupolixSchema, FieldsFollowTheTypeRule) {
  const std::string kupolix = "generated.rux.kupolix.";
  const std::vector<Row> rows = {
      {"TrajPointsParam", 1, "tstamp", Field::LABEL_REQUIRED, "generated.rux.vantor.corla.types.Timestamp"},
      {"TrajPointsParam", 2, "positions", Field::LABEL_REQUIRED, kupolix + "TrajectoryPoints"},
      {"TrajPointsParam", 3, "max_rel_pos", Field::LABEL_REQUIRED, "double"},
      {"TrajPointsParam", 4, "max_ref_time", Field::LABEL_REQUIRED, "sfixed32"},
      {"PresetDataStruct", 12, "object_name", Field::LABEL_REQUIRED, "string"},
      {"PresetDataStruct", 13, "guide_stars", Field::LABEL_REPEATED, kupolix + "GuideStarStruct"},
      {"TrajectoryPoints", 1, "points", Field::LABEL_REPEATED, "double"},
      {"TorquesStruct", 1, "torque", Field::LABEL_REPEATED, "double"},
      {"AzrotForwardCommandParam", 1, "tag", Field::LABEL_REQUIRED, kupolix + "AzrotForwardCommandParamId"},
      {"AzrotForwardCommandParam", 2, "value", Field::LABEL_REQUIRED, "double"},
      {"AzrotForwardMaskParam", 1, "tag", Field::LABEL_REQUIRED, kupolix + "AzrotForwardMaskParamId"},
      {"AzrotForwardMaskParam", 2, "mask", Field::LABEL_REQUIRED, "uint32"},
      {"DsdSv", 1, "common", Field::LABEL_REQUIRED, "generated.rux.kravif.CommonSvParameters"},
      {"DsdSv", 2, "state", Field::LABEL_REQUIRED, "string"},
      {"DsdSv", 3, "left_door_percent_open", Field::LABEL_REQUIRED, "fixed32"},
      {"DsdSv", 4, "right_door_percent_open", Field::LABEL_REQUIRED, "fixed32"},
      {"DsdSv", 15, "is_parked", Field::LABEL_REQUIRED, "bool"},
      {"GuideStarStruct", 10, "magnitude", Field::LABEL_REQUIRED, "float"},
      {"AzrotCmds_MoveTo_In", 1, "az", Field::LABEL_REQUIRED, "double"},
      {"AzrotCmds_EnableDrives_In", 1, "drives", Field::LABEL_REQUIRED, "fixed64"},
      {"AzrotCmds_SetMinIdleTime_In", 1, "idletime", Field::LABEL_REQUIRED, "sfixed32"},
      {"AzrotCmds_Track_In", 1, "trackParamStruct", Field::LABEL_REQUIRED, kupolix + "PresetDataStruct"},
      {"WfCmds_OpenLouver_In", 1, "id", Field::LABEL_REQUIRED, "fixed32"},
      {"DsdCmds_OpenDoors_In", 1, "door_selection", Field::LABEL_REQUIRED, kupolix + "DoorSelection"},
      {"AzrotCmds_Request", 1, "header", Field::LABEL_REQUIRED, "vantor.corla.rux.rr.RequestHeader"},
      {"AzrotCmds_Request", 2, "data", Field::LABEL_REQUIRED, kupolix + "AzrotCmds_Call"},
      {"AzrotCmds_Reply", 1, "header", Field::LABEL_REQUIRED, "vantor.corla.rux.rr.ReplyHeader"},
      {"AzrotCmds_Reply", 2, "data", Field::LABEL_OPTIONAL, kupolix + "AzrotCmds_Return"},
      {"AzrotCmds_SetPresetPosition_Out", 1, "retval", Field::LABEL_OPTIONAL, "string"},
      {"AzrotCmds_SetPresetPosition_Out", 2, "exKravException", Field::LABEL_OPTIONAL,
       "generated.rux.kravif.KravException"},
      {"WsCmds_SetPresetPosition_Out", 1, "retval", Field::LABEL_REQUIRED, "string"},
      {"WsCmds_RemovePresetPosition_Out", 1, "retval", Field::LABEL_REQUIRED, "string"},
  };
  for (const Row& row : rows) {
    // Names the row in each failure message of this pass, as all rows share the same assertions.
    SCOPED_TRACE(row.message + "." + row.name);
    const Field* field = message(row.message).FindFieldByNumber(row.number);
    // The lines below dereference the field, so a missing number has to end the test here.
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->name(), row.name);
    EXPECT_EQ(field->label(), row.label);
    EXPECT_EQ(typeName(*field), row.type);
  }
  // A method without parameters still has its own input message, only an empty one; the Call
  // message needs a type for each alternative.
  EXPECT_EQ(message("AzrotCmds_Park_In").field_count(), 0);
  EXPECT_EQ(message("WsCmds_SetPresetPosition_Out").field_count(), 1);
}

TEST(KupolixSchema, DataMessagesNumberMembersFromOneRequiredOrRepeatedAndPackDoubleArrays) {
  int floats = 0;
  for (const std::string& name : kStructures) {
    const pb::Descriptor& m = message(name);
    EXPECT_EQ(m.oneof_decl_count(), 0) << name;
    for (int i = 0; i < m.field_count(); ++i) {
      const Field& field = *m.field(i);
      SCOPED_TRACE(name + "." + field.name());
      // Position and number are tied together without gaps, so inserting a member in the middle of
      // a definition renumbers those after it and changes their wire form.
      EXPECT_EQ(field.number(), i + 1);
      EXPECT_NE(field.label(), Field::LABEL_OPTIONAL);
      // Both directions are checked: double arrays must be packed and nothing else may be. In
      // PresetDataStruct the repeated guide_stars stay unpacked, because protobuf can pack only
      // scalar numeric types, booleans and enumerations.
      EXPECT_EQ(field.is_packed(), field.is_repeated() && field.type() == Field::TYPE_DOUBLE);
      // The comparison adds 1 or 0. The total of 1 after the loops stands for
      // GuideStarStruct.magnitude, so a second member narrowed from double to float would fail the
      // test.
      floats += field.type() == Field::TYPE_FLOAT;
    }
  }
  EXPECT_EQ(floats, 1);
}

TEST(KupolixSchema, CallAndReturnHoldOneAlternativePerMethodNumberedByPosition) {
  for (const std::string& interface : kDefinitionOrder) {
    if (!isInterface(interface)) continue;
    // Runs the same checks on both sides of a call: the Call message has its alternatives in a
    // oneof named "request", the Return message in one named "reply".
    for (const auto& [kind, oneof] : {std::pair{"Call", "request"}, std::pair{"Return", "reply"}}) {
      const pb::Descriptor& m = message(interface + "_" + kind);
      SCOPED_TRACE(m.name());
      ASSERT_EQ(m.oneof_decl_count(), 1);
      EXPECT_EQ(m.oneof_decl(0)->name(), oneof);
      // Equal counts mean that no field lies outside the oneof, so setting one alternative clears
      // whichever was set before.
      EXPECT_EQ(m.oneof_decl(0)->field_count(), m.field_count());
      for (int i = 0; i < m.field_count(); ++i) {
        const Field& field = *m.field(i);
        EXPECT_EQ(field.number(), i + 1);
        // The type name is composed from interface, method and direction: alternative PowerOn of
        // CpCmds_Call must have the type CpCmds_PowerOn_In. Here kind is a const char*, so it is
        // made a std::string first; comparing it directly would compare addresses, not characters.
        EXPECT_EQ(field.message_type()->name(),
                  interface + "_" + field.name() + (std::string(kind) == "Call" ? "_In" : "_Out"));
      }
    }
  }
  // The last of the 40 AzrotCmds methods has number 40. CpCmds and PsCmds define the two power
  // methods in opposite order, so the same method name has different numbers in them and a number
  // means nothing without its interface.
  EXPECT_EQ(message("AzrotCmds_Call").FindFieldByName("ElePanelDeviceSwitchOff")->number(), 40);
  EXPECT_EQ(message("CpCmds_Call").FindFieldByName("PowerOff")->number(), 1);
  EXPECT_EQ(message("CpCmds_Call").FindFieldByName("PowerOn")->number(), 2);
  EXPECT_EQ(message("PsCmds_Call").FindFieldByName("PowerOn")->number(), 1);
  EXPECT_EQ(message("PsCmds_Call").FindFieldByName("PowerOff")->number(), 2);
}

TEST(KupolixSchema, EnumerationsCountFromZeroInDefinitionOrder) {
  const std::vector<std::pair<std::string, int>> expected = {{"StateTransitionEnum", 6},
                                                             {"OpModeEnum", 2},
                                                             {"MovModeEnum", 2},
                                                             {"AzrotForwardCommandId", 22},
                                                             {"AzrotForwardMaskParamId", 5},
                                                             {"AzrotForwardCommandParamId", 2},
                                                             {"DoorOpMode", 2},
                                                             {"DoorSelection", 3}};
  // Stops on a different count, because the loop indexes expected by the schema's position and
  // could run past its end.
  ASSERT_EQ(schema().enum_type_count(), static_cast<int>(expected.size()));
  for (int i = 0; i < schema().enum_type_count(); ++i) {
    const pb::EnumDescriptor& e = *schema().enum_type(i);
    EXPECT_EQ(e.name(), expected[i].first);
    ASSERT_EQ(e.value_count(), expected[i].second) << e.name();
    // Requires the values to be 0, 1, 2 and so on without gaps or aliases, which lets the number
    // of values alone describe the valid range.
    for (int v = 0; v < e.value_count(); ++v) EXPECT_EQ(e.value(v)->number(), v) << e.name();
  }
  // Compares pointers, not contents: the generated accessor and the pool must hand out the very
  // same descriptor.
  EXPECT_EQ(msg::StateTransitionEnum_descriptor(), schema().enum_type(0));
  EXPECT_EQ(msg::exit, 4);
  EXPECT_EQ(msg::ALC_SEAL_BC_SEAL_DEFL, 21);
  EXPECT_EQ(msg::Both, 2);
  // With six values counted from zero, 5 is the last valid number; 6 and -1 probe just beyond each
  // end.
  EXPECT_TRUE(msg::StateTransitionEnum_IsValid(5));
  EXPECT_FALSE(msg::StateTransitionEnum_IsValid(6));
  EXPECT_FALSE(msg::StateTransitionEnum_IsValid(-1));
}

// Other schemas that import this one reach its descriptors through the getter.
TEST(KupolixSchema, DescriptorTableGetterIsExported) {
  const auto* table = descriptor_table_Kupolix_2eproto_getter();
  ASSERT_NE(table, nullptr);
  // The name shows that the getter returns this schema's table and not that of an import. STREQ is
  // needed because filename is a C string.
  EXPECT_STREQ(table->filename, "Kupolix.proto");
}

// The wire form at the edges: presence, empty and long arrays, fixed-width and varint encodings.
TEST(KupolixWire, PresenceDecidesWhatParses) {
  // Both messages serialize to no bytes at all, yet only one parses: the WsCmds output lacks its
  // required retval, whereas both fields of the AzrotCmds output are optional. The outcome thus
  // depends on the schema of the receiver, not on the bytes.
  msg::WsCmds_SetPresetPosition_Out withoutRetval;
  EXPECT_FALSE(msg::WsCmds_SetPresetPosition_Out().ParseFromString(bytes(withoutRetval)));
  msg::AzrotCmds_SetPresetPosition_Out empty;
  EXPECT_TRUE(msg::AzrotCmds_SetPresetPosition_Out().ParseFromString(bytes(empty)));

  msg::AzrotCmds_Reply reply;
  // Assigning zero still marks the field as present in proto2, so it is written out. The reply
  // parses without data, which is optional there.
  reply.mutable_header()->set_completion_code(0);
  EXPECT_TRUE(msg::AzrotCmds_Reply().ParseFromString(bytes(reply)));
  msg::AzrotCmds_Request request;
  // Merely calling mutable_header() makes the header present. The parse then fails for want of
  // data, which is required in a request; selecting the empty Park alternative below is enough to
  // satisfy it.
  request.mutable_header();
  EXPECT_FALSE(msg::AzrotCmds_Request().ParseFromString(bytes(request)));
  request.mutable_data()->mutable_park();
  EXPECT_TRUE(msg::AzrotCmds_Request().ParseFromString(bytes(request)));
}

TEST(KupolixWire, DoubleArraysOfAnyLengthTravel) {
  msg::TrajectoryPoints none;
  EXPECT_EQ(bytes(none), "");
  msg::TrajectoryPoints parsed;
  // Starts with one element so that the next parse has something to remove. Parsing clears the
  // message first, and even empty input must leave no points behind.
  parsed.add_points(1.0);
  ASSERT_TRUE(parsed.ParseFromString(""));
  EXPECT_EQ(parsed.points_size(), 0);

  msg::TrajectoryPoints sixty;  // longer than the definition's dimension of 50
  // Fills 0, 0.5 and so on up to 59 * 0.5 = 29.5, the value checked at the end. A repeated field
  // carries no upper bound of its own.
  for (int i = 0; i < 60; ++i) sixty.add_points(i * 0.5);
  const std::string wire = bytes(sixty);
  // The first byte is the key of field 1 with wire type 2: 1 * 8 + 2 = 0x0a. The length 60 * 8 =
  // 480 follows as a varint, low seven bits first: 0x60 with the continuation bit gives 0xe0, and
  // 480 / 128 leaves 3. Unpacked doubles would repeat a key before each value.
  EXPECT_EQ(wire.substr(0, 3), std::string("\x0a\xe0\x03", 3));  // one packed run of 480 bytes
  EXPECT_EQ(wire.size(), 3u + 480u);
  ASSERT_TRUE(parsed.ParseFromString(wire));
  ASSERT_EQ(parsed.points_size(), 60);
  EXPECT_EQ(parsed.points(59), 29.5);
}

TEST(KupolixWire, Int32IsFourBytesAndUint16AVarint) {
  msg::TrajPointsParam trajectory;
  trajectory.set_max_ref_time(-1);
  // Only the field that was set appears, because absent required fields are skipped by the partial
  // serializer. Its key is 4 * 8 + 5 = 0x25, where 5 means a fixed 32-bit value. As a plain int32
  // varint, -1 would take ten bytes instead of four.
  EXPECT_EQ(bytes(trajectory), std::string("\x25\xff\xff\xff\xff", 5));
  msg::AzrotForwardMaskParam mask;
  mask.set_mask(65535);
  // The key is 2 * 8 + 0 = 0x10, a varint in field 2. The value is split into groups of seven
  // bits: 127 + 127 * 128 + 3 * 16384 = 65535, hence 0xff, 0xff, 0x03, with the high bit set on
  // all but the last byte.
  EXPECT_EQ(bytes(mask), std::string("\x10\xff\xff\x03", 4));
}

}  // namespace
