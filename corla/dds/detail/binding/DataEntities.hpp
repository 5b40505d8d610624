#pragma once
// Making DDS data entities for the publishers and subscribers, and recognising them.
//
// T is the interface class of a structure (kupolix::AzrotSv), ST its DDS data entity
// (generated::ddsimpl::kupolix::AzrotSv), which declares its sample class as ST::DdsType.

#include <memory>

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

#include "corla/CorlaException.hpp"
#include "corla/dds/detail/binding/Sample.hpp"

namespace vantor::corla::dds::detail::binding {

inline constexpr const char* kNotADdsEntity = "Data type for instance or value is incorrect. Not a DDS supported type";

// A new default entity, made together with its control block.
template <class T, class ST>
std::shared_ptr<T> createDataEntityInternal() {
  return std::make_shared<ST>();
}

// A new entity owning a copy of `sample`.
template <class T, class ST>
std::shared_ptr<T> createDataEntityFrom(const typename ST::DdsType& sample) {
  return std::make_shared<ST>(newSample<typename ST::DdsType>(sample));
}

[[noreturn]] inline void refuseForeignEntity(log4cplus::Logger& logger) {
  LOG4CPLUS_ERROR(logger, kNotADdsEntity);
  throw IllegalStateException(kNotADdsEntity);
}

// `entity` as the DDS entity it must be; an entity of another binding is logged at ERROR on
// `logger` and refused with IllegalStateException.
template <class T, class ST>
ST& obtainImpl(T& entity, log4cplus::Logger& logger) {
  if (auto* impl = dynamic_cast<ST*>(&entity)) return *impl;
  refuseForeignEntity(logger);
}

template <class T, class ST>
const ST& obtainImpl(const T& entity, log4cplus::Logger& logger) {
  if (auto* impl = dynamic_cast<const ST*>(&entity)) return *impl;
  refuseForeignEntity(logger);
}

}  // namespace vantor::corla::dds::detail::binding
