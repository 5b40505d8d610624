// The DDS and OPC UA entities generated from records named like the generated code's own fields,
// locals and parameters: one of each record from each binding's factory keeps its values, and an
// entity of one binding copies in from the other's.
#include <memory>

#include <gtest/gtest.h>

#include "hostrec/dds/HostrecDdsEntities.hpp"
#include "hostrec/opcua/HostrecOpcUaEntities.hpp"

namespace {

// Sets every member of a record to a value of its own and checks it back, by record.
void fill(hostrec::value& r) {
  r.setValue(-7);
  r.setValues(2.5);
  r.setOther(true);
  r.setDataValues(-3);
  r.setM_value(65535);
  r.setDataValues_(11);
}
void expectFilled(const hostrec::value& r) {
  EXPECT_EQ(r.getValue(), -7);
  EXPECT_EQ(r.getValues(), 2.5);
  EXPECT_TRUE(r.getOther());
  EXPECT_EQ(r.getDataValues(), -3);
  EXPECT_EQ(r.getM_value(), 65535);
  EXPECT_EQ(r.getDataValues_(), 11);
}
void fill(hostrec::Record& r) {
  r.setModule(true);
  r.setClasses(-2);
  r.setName(0.25);
  r.setSelf(-32768);
  r.setNone(7);
}
void expectFilled(const hostrec::Record& r) {
  EXPECT_TRUE(r.getModule());
  EXPECT_EQ(r.getClasses(), -2);
  EXPECT_EQ(r.getName(), 0.25);
  EXPECT_EQ(r.getSelf(), -32768);
  EXPECT_EQ(r.getNone(), 7);
}
void fill(hostrec::Scalar& r) {
  r.setScalarOf(5);
  r.setSample(-1.5);
  r.setInterface(true);
  r.setDdsType(32767);
  r.setPubSubType(9);
  r.setImpl(-2147483647);
}
void expectFilled(const hostrec::Scalar& r) {
  EXPECT_EQ(r.getScalarOf(), 5);
  EXPECT_EQ(r.getSample(), -1.5);
  EXPECT_TRUE(r.getInterface());
  EXPECT_EQ(r.getDdsType(), 32767);
  EXPECT_EQ(r.getPubSubType(), 9);
  EXPECT_EQ(r.getImpl(), -2147483647);
}
void fill(hostrec::None& r) {
  r.setRecord(3.5);
  r.setEntity(4);
  r.setData(true);
  r.setUri(-4);
}
void expectFilled(const hostrec::None& r) {
  EXPECT_EQ(r.getRecord(), 3.5);
  EXPECT_EQ(r.getEntity(), 4);
  EXPECT_TRUE(r.getData());
  EXPECT_EQ(r.getUri(), -4);
}
void fill(hostrec::module& r) {
  r.setQos(1e300);
  r.setProperties(12);
  r.setCorla(true);
  r.setFunction(13);
}
void expectFilled(const hostrec::module& r) {
  EXPECT_EQ(r.getQos(), 1e300);
  EXPECT_EQ(r.getProperties(), 12);
  EXPECT_TRUE(r.getCorla());
  EXPECT_EQ(r.getFunction(), 13);
}
void fill(hostrec::self& r) {
  r.setTrue(true);
  r.setLambda(-14);
  r.setImport(0.125);
  r.setDef(15);
}
void expectFilled(const hostrec::self& r) {
  EXPECT_TRUE(r.getTrue());
  EXPECT_EQ(r.getLambda(), -14);
  EXPECT_EQ(r.getImport(), 0.125);
  EXPECT_EQ(r.getDef(), 15);
}

// One record: an entity of each binding from its exported factory keeps the values, its clone has
// them, and each binding's entity copies in from the other's.
template <class Record>
void check(Record* (*ddsFactory)(), Record* (*opcuaFactory)()) {
  std::unique_ptr<Record> dds(ddsFactory());
  std::unique_ptr<Record> opcua(opcuaFactory());
  ASSERT_TRUE(dds && opcua);
  fill(*dds);
  expectFilled(*dds);
  expectFilled(*dds->clone());
  *opcua = *dds;
  expectFilled(*opcua);
  expectFilled(*opcua->clone());
  std::unique_ptr<Record> back(ddsFactory());
  *back = *opcua;
  expectFilled(*back);
}

TEST(HostileRecords, EveryRecordOfEveryBindingKeepsItsValues) {
  {
    SCOPED_TRACE("value");
    check(generated_dds_DataEntity_hostrec_value, generated_opcua_DataEntity_hostrec_value);
  }
  {
    SCOPED_TRACE("Record");
    check(generated_dds_DataEntity_hostrec_Record, generated_opcua_DataEntity_hostrec_Record);
  }
  {
    SCOPED_TRACE("Scalar");
    check(generated_dds_DataEntity_hostrec_Scalar, generated_opcua_DataEntity_hostrec_Scalar);
  }
  {
    SCOPED_TRACE("None");
    check(generated_dds_DataEntity_hostrec_None, generated_opcua_DataEntity_hostrec_None);
  }
  {
    SCOPED_TRACE("module");
    check(generated_dds_DataEntity_hostrec_module, generated_opcua_DataEntity_hostrec_module);
  }
  {
    SCOPED_TRACE("self");
    check(generated_dds_DataEntity_hostrec_self, generated_opcua_DataEntity_hostrec_self);
  }
}

// The OPC UA entity's data values carry the members in member order, whatever their names.
TEST(HostileRecords, OpcUaDataValuesFollowTheMembers) {
  generated::opcua::hostrec::value entity;
  fill(entity);
  ASSERT_EQ(entity.getDataValueCount(), 6u);
  const UA_DataValue* values = entity.getOpcUaDataValues();
  EXPECT_EQ(*static_cast<const UA_Int32*>(values[0].value.data), -7);
  EXPECT_EQ(*static_cast<const UA_UInt16*>(values[4].value.data), 65535);
  generated::opcua::hostrec::value copy;
  copy.setOpcUaDataValues(values);
  expectFilled(copy);
}

}  // namespace
