// The type traits are exported data of the library: read here from another executable.
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kupolix/Kupolix.hpp"

namespace {

using vantor::corla::CorlaTypeTraits;

// One row of the comparison: what the library exports for a type, beside the name spelled in this
// test. The first two members keep the exported pointers themselves, so that their addresses can
// be compared later.
struct Traits {
  const char* libraryName;
  const char* name;
  std::string expected;
};

// T is both pasted after kupolix:: and turned into text, so type and expected name cannot drift
// apart: STRUCTURE(CpSv) reads the traits of kupolix::CpSv and expects "CpSv".
#define STRUCTURE(T) \
  Traits { CorlaTypeTraits<kupolix::T, true>::libraryName, CorlaTypeTraits<kupolix::T, true>::name, #T }
// The asynchronous service class alone carries false.
#define INTERFACE(I)                                                                                                  \
  Traits{CorlaTypeTraits<kupolix::I, true>::libraryName, CorlaTypeTraits<kupolix::I, true>::name, #I},                \
      Traits{CorlaTypeTraits<kupolix::Async##I, false>::libraryName, CorlaTypeTraits<kupolix::Async##I, false>::name, \
             "Async" #I},                                                                                             \
      Traits{CorlaTypeTraits<kupolix::I##Sync, true>::libraryName, CorlaTypeTraits<kupolix::I##Sync, true>::name,     \
             #I "Sync"},                                                                                              \
      Traits {                                                                                                        \
    CorlaTypeTraits<kupolix::I##Async, true>::libraryName, CorlaTypeTraits<kupolix::I##Async, true>::name, #I "Async" \
  }

TEST(TypeTraits, NameEveryTypeAndShareOneLibraryName) {
  const std::vector<Traits> all = {
      STRUCTURE(GuideStarStruct),
      STRUCTURE(PresetDataStruct),
      STRUCTURE(TrajectoryPoints),
      STRUCTURE(TrajPointsParam),
      STRUCTURE(TrajPoliParam),
      STRUCTURE(AddPresetParam),
      STRUCTURE(PanelDeviceParam),
      STRUCTURE(TorquesStruct),
      STRUCTURE(AzrotSv),
      STRUCTURE(AzrotForwardCommandParam),
      STRUCTURE(AzrotForwardMaskParam),
      STRUCTURE(CpSv),
      STRUCTURE(DmSv),
      STRUCTURE(LmSv),
      STRUCTURE(RaSv),
      STRUCTURE(DsdSv),
      STRUCTURE(PsSv),
      STRUCTURE(ThSv),
      STRUCTURE(WfSv),
      STRUCTURE(WsSv),
      INTERFACE(AzrotCmds),
      INTERFACE(CpCmds),
      INTERFACE(LmCmds),
      INTERFACE(DsdCmds),
      INTERFACE(PsCmds),
      INTERFACE(ThCmds),
      INTERFACE(WfCmds),
      INTERFACE(WsCmds),
  };
  // 20 structures give one row each and 8 interfaces four each: 20 + 8 * 4 = 52. A type added to
  // the list changes this number too.
  ASSERT_EQ(all.size(), 52u);
  // Ordered by pointer, not by text: equal strings at two addresses would count as two entries.
  std::set<const char*> libraryNames;
  for (const Traits& traits : all) {
    // Must stop the test on null, because the next check builds a std::string from the pointer.
    ASSERT_NE(traits.name, nullptr) << traits.expected;
    EXPECT_EQ(std::string(traits.name), "kupolix_" + traits.expected);
    libraryNames.insert(traits.libraryName);
  }
  // One entry means that all rows hold the same address; it also keeps the dereference of begin()
  // below valid.
  ASSERT_EQ(libraryNames.size(), 1u);
  EXPECT_STREQ(*libraryNames.begin(), "kupolix");
}

}  // namespace
