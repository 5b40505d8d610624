// The OPC UA entities generated for a small definition: conversions to and from data values.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "opcuatest/opcua/OpcuatestOpcUaEntities.hpp"

using generated::opcua::opcuatest::Mixed;
using generated::opcua::opcuatest::Pair;

namespace {

// Wraps the caller's variable without copying it: the variant only points at data, so the variable
// must outlive the returned value. type is an index into UA_TYPES. UA_DataValue_init clears every
// flag, and hasValue is not set afterwards.
UA_DataValue scalar(void* data, int type) {
  UA_DataValue dv;
  UA_DataValue_init(&dv);
  UA_Variant_setScalar(&dv.value, data, &UA_TYPES[type]);
  // Has to follow UA_Variant_setScalar, which resets the variant and its storage type. NODELETE
  // keeps a later clear from freeing the test's stack variable.
  dv.value.storageType = UA_VARIANT_DATA_NODELETE;
  return dv;
}

}  // namespace

TEST(OpcUaEntity, DataValuesViewTheMembersWithOnlyTheValueFlagSet) {
  Pair pair;
  EXPECT_EQ(pair.getDataValueCount(), 2u);
  const UA_DataValue* values = pair.getOpcUaDataValues();
  EXPECT_EQ(values[0].value.type, &UA_TYPES[UA_TYPES_INT32]);
  EXPECT_EQ(values[1].value.type, &UA_TYPES[UA_TYPES_DOUBLE]);
  for (int i = 0; i < 2; ++i) {
    EXPECT_TRUE(values[i].hasValue);
    EXPECT_FALSE(values[i].hasStatus || values[i].hasSourceTimestamp || values[i].hasServerTimestamp ||
                 values[i].hasSourcePicoseconds || values[i].hasServerPicoseconds);
    EXPECT_EQ(values[i].value.storageType, UA_VARIANT_DATA_NODELETE);
    // A variant with data and an array length of 0 is a scalar.
    EXPECT_EQ(values[i].value.arrayLength, 0u);
  }
  EXPECT_EQ(*static_cast<UA_Int32*>(values[0].value.data), 0);
  // The array fetched before the change is read again on purpose: its data pointers lead to the
  // members, so 7 shows up without a new call.
  pair.setStatus(7);
  EXPECT_EQ(*static_cast<UA_Int32*>(values[0].value.data), 7) << "a view, not a copy";

  Mixed mixed;
  const UA_DataValue* all = mixed.getOpcUaDataValues();
  const int types[] = {UA_TYPES_BOOLEAN, UA_TYPES_INT16, UA_TYPES_UINT16, UA_TYPES_INT32, UA_TYPES_DOUBLE};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(all[i].value.type, &UA_TYPES[types[i]]) << i;
}

TEST(OpcUaEntity, ValuesOfEveryTypeGoInAndTheirLimitsStay) {
  UA_Boolean on = true;
  UA_Int16 small = std::numeric_limits<UA_Int16>::min();
  UA_UInt16 count = 65535;
  UA_Int32 wide = std::numeric_limits<UA_Int32>::max();
  UA_Double value = std::numeric_limits<double>::quiet_NaN();
  UA_DataValue in[] = {scalar(&on, UA_TYPES_BOOLEAN), scalar(&small, UA_TYPES_INT16), scalar(&count, UA_TYPES_UINT16),
                       scalar(&wide, UA_TYPES_INT32), scalar(&value, UA_TYPES_DOUBLE)};
  in[1].status = UA_STATUSCODE_BADTIMEOUT;  // neither status nor flags are looked at
  in[2].hasValue = false;
  Mixed mixed;
  mixed.setOpcUaDataValues(in);
  EXPECT_TRUE(mixed.getOn());
  EXPECT_EQ(mixed.getSmall(), -32768);
  EXPECT_EQ(mixed.getCount(), 65535);
  EXPECT_EQ(mixed.getWide(), 2147483647);
  EXPECT_TRUE(std::isnan(mixed.getValue()));

  auto clone = mixed.clone();
  clone->setWide(1);
  EXPECT_EQ(mixed.getWide(), 2147483647) << "the clone is independent";
  // The record has no key, so the key clone holds defaults: on was true and is now false, wide was
  // 2147483647 and is now 0. For the same reason the record does not even equal itself by key.
  auto key = mixed.cloneKey();
  EXPECT_FALSE(key->getOn());
  EXPECT_EQ(key->getWide(), 0);
  EXPECT_FALSE(mixed.hasKey());
  EXPECT_FALSE(mixed.keyEquals(mixed));
}

TEST(OpcUaEntity, ValueOfTheWrongTypeNamesItsMemberAndLeavesTheRest) {
  UA_Double wrong = 1.5;
  UA_Int32 status = 9;
  Pair pair;
  pair.setTemperature(3.0);
  // Both values are doubles, so the Int32 member status fails first. The second one would fit
  // temperature, yet 3.0 stays: assignment stops at the first mismatch.
  UA_DataValue first[] = {scalar(&wrong, UA_TYPES_DOUBLE), scalar(&wrong, UA_TYPES_DOUBLE)};
  try {
    pair.setOpcUaDataValues(first);
    FAIL() << "no type check";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("::opcuatest::Pair.status"), std::string::npos) << e.what();
  }
  EXPECT_EQ(pair.getStatus(), 0);
  EXPECT_EQ(pair.getTemperature(), 3.0);

  // Now the 9 fits status and the same Int32 fails on temperature. Nothing is rolled back, so
  // status keeps the 9.
  UA_DataValue second[] = {scalar(&status, UA_TYPES_INT32), scalar(&status, UA_TYPES_INT32)};
  try {
    pair.setOpcUaDataValues(second);
    FAIL() << "no type check";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("::opcuatest::Pair.temperature"), std::string::npos) << e.what();
  }
  EXPECT_EQ(pair.getStatus(), 9) << "members before the failing one are assigned";
  EXPECT_EQ(pair.getTemperature(), 3.0);
}

TEST(OpcUaEntity, CopyAndAssignmentTakeEveryMember) {
  Mixed source;
  source.setOn(true);
  source.setCount(12);
  source.setValue(-2.5);
  Mixed target;
  target.copy(source);
  EXPECT_TRUE(target.getOn());
  EXPECT_EQ(target.getCount(), 12);
  EXPECT_EQ(target.getValue(), -2.5);
  // A copy has to point its views at its own members. Index 4 is the Double; had the pointer been
  // copied from source, it would show 1.0 after the next setValue.
  Mixed copied(source);
  EXPECT_EQ(*static_cast<UA_Double*>(const_cast<UA_DataValue*>(copied.getOpcUaDataValues())[4].value.data), -2.5);
  source.setValue(1.0);
  EXPECT_EQ(*static_cast<UA_Double*>(copied.getOpcUaDataValues()[4].value.data), -2.5) << "views its own fields";
}
