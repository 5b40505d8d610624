// The rux schema and entities generated from a document whose names collide with C++, with
// protobuf's generated names and with the entities' own: they compile and carry the values.
#include <memory>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "Hostile.pb.h"
#include "hostile/rux/HostileRuxEntities.hpp"

namespace {

// Sends a nested entity through bytes into a second one. The members of the element hold differing
// values, so a setter wired to the wrong field shows as a mismatch.
TEST(HostileRux, CollidingNamesCarryTheirValues) {
  auto element = std::make_shared<hostile::rux::stringImpl>();
  element->setClass("class");
  element->setInt(-7);
  element->setMessage(2.5);
  element->setThis(true);
  element->setShare(65535);
  // Above 2147483647, so a signed 32-bit field could not carry it.
  element->setOther(4000000000u);
  element->setValue(0.5f);
  element->setDoorOpMode(hostile::value);

  hostile::rux::vectorImpl sent;
  sent.setString({element});
  sent.getTrajectoryPoints()->setPoints(vantor::corla::shared_vector<const double>());
  sent.getCommon()->setTimestamp(1.0);
  sent.getCommon()->setQuality(true);
  sent.getCommon()->setDisplay_value("");
  sent.getTimestamp()->getTimestamp()->setTimestamp(3.0);
  std::string bytes;
  ASSERT_TRUE(sent.toByteArray(bytes));

  hostile::rux::vectorImpl received;
  ASSERT_TRUE(received.fromByteArray(bytes));
  const auto strings = received.getString();
  // Stops the test here on a wrong size, because strings[0] is read next.
  ASSERT_EQ(strings.size(), 1u);
  EXPECT_EQ(strings[0]->getClass(), "class");
  EXPECT_EQ(strings[0]->getInt(), -7);
  EXPECT_EQ(strings[0]->getMessage(), 2.5);
  EXPECT_TRUE(strings[0]->getThis());
  EXPECT_EQ(strings[0]->getShare(), 65535);
  EXPECT_EQ(strings[0]->getOther(), 4000000000u);
  EXPECT_EQ(strings[0]->getValue(), 0.5f);
  EXPECT_EQ(strings[0]->getDoorOpMode(), hostile::value);
  EXPECT_EQ(received.getTimestamp()->getTimestamp()->getTimestamp(), 3.0);
  // The cast gets 3 past the compiler, so the setter itself has to reject the value at run time.
  EXPECT_THROW(element->setDoorOpMode(static_cast<hostile::DoorOpMode>(3)), std::invalid_argument);
}

TEST(HostileRux, MethodsNamedLikeTypesBecomeAlternatives) {
  generated::rux::hostile::DataEntity_Request request;
  // Protobuf appends the underscore to class because it is a C++ keyword. Calling a mutable
  // accessor is enough to select that alternative of the oneof.
  request.mutable_data()->mutable_trajectorypoints()->mutable_class_()->add_points(1.0);
  EXPECT_EQ(request.data().request_case(), generated::rux::hostile::DataEntity_Call::kTrajectoryPoints);
  // Selecting another alternative clears the earlier one, so the case moves from kTrajectoryPoints
  // to kString.
  request.mutable_data()->mutable_string()->set_string("s");
  EXPECT_EQ(request.data().request_case(), generated::rux::hostile::DataEntity_Call::kString);
}

}  // namespace
