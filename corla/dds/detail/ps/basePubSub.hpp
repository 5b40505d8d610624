#pragma once
// The typed part of every DDS publish/subscribe entity of a structure class T with its DDS data
// entity ST: the topic data type each entity registers, the sample of an entity, the copy of a
// received sample, and the key comparisons of its filters. Everything else is in core/.

#include <memory>

#include <log4cplus/logger.h>
#include <fastdds/dds/topic/TypeSupport.hpp>

#include "corla/dds/detail/binding/DataEntities.hpp"
#include "corla/dds/detail/ps/core/Samples.hpp"
#include "vantor/corla/ps/DataEventFilter.hpp"

namespace vantor::corla::dds::detail::ps {

// A new topic data type of the structure, one per entity.
template <class ST>
fdds::TypeSupport typeSupportOf() {
  return fdds::TypeSupport(new typename ST::PubSubType());
}

// The DDS sample of `data`; an entity of another binding is logged at ERROR on `logger` and
// refused with IllegalStateException.
template <class T, class ST>
const typename ST::DdsType& sampleOf(const T& data, const log4cplus::Logger& logger) {
  if (const auto* entity = dynamic_cast<const ST*>(&data)) return entity->sample();
  log4cplus::Logger copy = logger;
  binding::refuseForeignEntity(copy);
}

// A new entity of the structure owning a copy of `sample`.
template <class T, class ST>
std::shared_ptr<T> copyOf(const void* sample) {
  return binding::createDataEntityFrom<T, ST>(*static_cast<const typename ST::DdsType*>(sample));
}

template <class T, class ST>
KeyOps keyOpsOf() {
  using DdsType = typename ST::DdsType;
  KeyOps ops;
  ops.instancesEqual = [](const void* instance, const void* other) {
    return static_cast<const T*>(instance)->keyEquals(*static_cast<const T*>(other));
  };
  ops.sampleHasKeyOf = [](const void* sample, const void* instance) {
    const ST view(const_cast<DdsType*>(static_cast<const DdsType*>(sample)));
    return view.keyEquals(*static_cast<const T*>(instance));
  };
  return ops;
}

template <class T>
FilterCore filterCoreOf(const ::vantor::corla::ps::DataEventFilter<T>& filter) {
  return FilterCore{std::shared_ptr<const void>(filter.getInstance()), filter.getInstanceState(),
                    filter.getInstanceEvents()};
}

}  // namespace vantor::corla::dds::detail::ps
