// Assignment between the DDS and the rux data entities of every kupolix structure, both ways, each
// side outliving the other: what one binding hands out as views must stay valid in the other.

#include <gtest/gtest.h>

#include <memory>

#include "KupolixEntityTypes.hpp"
#include "KupolixSamples.hpp"
#include "kupolix/rux/KupolixRuxEntities.hpp"
#include "vantor/corla/CorlaTypeTraits.hpp"

namespace {

// The rux entity of each interface class.
template <class Interface>
struct Rux;
#define RUX_ENTITY(Name)                   \
  template <>                              \
  struct Rux<kupolix::Name> {              \
    using type = kupolix::rux::Name##Impl; \
  }
RUX_ENTITY(GuideStarStruct);
RUX_ENTITY(PresetDataStruct);
RUX_ENTITY(TrajectoryPoints);
RUX_ENTITY(TrajPointsParam);
RUX_ENTITY(TrajPoliParam);
RUX_ENTITY(AddPresetParam);
RUX_ENTITY(PanelDeviceParam);
RUX_ENTITY(TorquesStruct);
RUX_ENTITY(AzrotSv);
RUX_ENTITY(AzrotForwardCommandParam);
RUX_ENTITY(AzrotForwardMaskParam);
RUX_ENTITY(CpSv);
RUX_ENTITY(DmSv);
RUX_ENTITY(LmSv);
RUX_ENTITY(RaSv);
RUX_ENTITY(DsdSv);
RUX_ENTITY(PsSv);
RUX_ENTITY(ThSv);
RUX_ENTITY(WfSv);
RUX_ENTITY(WsSv);

TEST(KupolixDdsAndRuxEntities, EveryStructureAssignsBothWays) {
  kupolix_entities::forEach([](auto tag) {
    using ST = typename decltype(tag)::type;
    using Interface = typename ST::Interface;
    SCOPED_TRACE((vantor::corla::CorlaTypeTraits<Interface, true>::name));
    const auto filled = kupolix_samples::filled<typename ST::DdsType>(5, 3);

    std::unique_ptr<Interface> rux = std::make_unique<typename Rux<Interface>::type>();
    auto dds = std::make_unique<ST>();
    *dds = filled;
    *rux = *dds;
    dds.reset();

    ST back;
    static_cast<Interface&>(back) = *rux;
    rux.reset();
    EXPECT_TRUE(back.sample() == filled);
  });
}

}  // namespace
