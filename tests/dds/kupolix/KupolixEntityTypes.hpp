#pragma once
// The twenty kupolix DDS data entities as a type list, for tests that check each of them.

#include <tuple>
#include <utility>

#include "kupolix/dds/KupolixDdsEntities.hpp"

namespace kupolix_entities {

namespace ddsimpl = generated::ddsimpl::kupolix;

using All =
    std::tuple<ddsimpl::GuideStarStruct, ddsimpl::PresetDataStruct, ddsimpl::TrajectoryPoints, ddsimpl::TrajPointsParam,
               ddsimpl::TrajPoliParam, ddsimpl::AddPresetParam, ddsimpl::PanelDeviceParam, ddsimpl::TorquesStruct,
               ddsimpl::AzrotSv, ddsimpl::AzrotForwardCommandParam, ddsimpl::AzrotForwardMaskParam, ddsimpl::CpSv,
               ddsimpl::DmSv, ddsimpl::LmSv, ddsimpl::RaSv, ddsimpl::DsdSv, ddsimpl::PsSv, ddsimpl::ThSv, ddsimpl::WfSv,
               ddsimpl::WsSv>;

template <class T>
struct Tag {
  using type = T;
};

template <class List, class F, std::size_t... I>
void forEachOf(F& f, std::index_sequence<I...>) {
  (f(Tag<std::tuple_element_t<I, List>>()), ...);
}

// Calls f(Tag<Entity>()) for every entity of the list.
template <class List = All, class F>
void forEach(F&& f) {
  forEachOf<List>(f, std::make_index_sequence<std::tuple_size_v<List>>());
}

}  // namespace kupolix_entities
