// Code generated from a document whose names collide with C++, the standard library, the layer and
// the generator's own names: it compiles, and it means what the document says.
#include <fstream>
#include <sstream>
#include <string>
#include <type_traits>

#include <gtest/gtest.h>

#include "hostile/Hostile.hpp"

namespace {

template <class Actual, class Expected>
constexpr bool kSame = std::is_same_v<Actual, Expected>;

// Methods named like their argument's type, and a method named string taking a string.
static_assert(
    kSame<decltype(&hostile::DataEntity::DoorOpMode), std::string (hostile::DataEntity::*)(hostile::DoorOpMode)>);
static_assert(kSame<decltype(&hostile::DataEntity::TrajectoryPoints),
                    std::string (hostile::DataEntity::*)(const std::shared_ptr<hostile::TrajectoryPoints>&)>);
static_assert(kSame<decltype(&hostile::DataEntity::string), std::string (hostile::DataEntity::*)(const std::string&)>);
static_assert(kSame<decltype(&hostile::DataEntity::exit), std::string (hostile::DataEntity::*)(uint64_t)>);
// Members named like keywords, and a structure named Timestamp holding a timestamp.
static_assert(kSame<decltype(&hostile::string::getClass), std::string (hostile::string::*)() const>);
static_assert(kSame<decltype(&hostile::string::setInt), void (hostile::string::*)(int32_t)>);
static_assert(kSame<decltype(&hostile::Timestamp::getTimestamp),
                    std::shared_ptr<vantor::corla::types::Timestamp> (hostile::Timestamp::*)() const>);
static_assert(kSame<decltype(&hostile::vector::getString),
                    std::vector<std::shared_ptr<hostile::string>> (hostile::vector::*)() const>);
static_assert(hostile::exit == 0 && hostile::generated == 8);

TEST(HostileNames, TraitsAndDescriptionFollowTheDocument) {
  EXPECT_STREQ((vantor::corla::CorlaTypeTraits<hostile::string, true>::name), "hostile_string");
  EXPECT_STREQ((vantor::corla::CorlaTypeTraits<hostile::AsyncDataEntity, false>::name), "hostile_AsyncDataEntity");
  EXPECT_STREQ((vantor::corla::CorlaTypeTraits<hostile::RrEntity, true>::libraryName), "hostile");

  std::ifstream file(HOSTILE_DOCUMENT_PATH, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  EXPECT_EQ(hostile::DataEntity::serviceDescription(), text.str());
}

}  // namespace
