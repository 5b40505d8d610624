#pragma once
// Conversions between a structure class T and its rux entity ST, shared by publishers and
// subscribers.

#include <memory>
#include <string>

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

#include "corla/CorlaException.hpp"

namespace vantor::corla::rux::detail::ps {

inline constexpr const char* kNotRuxType = "data type for instance or value is incorrect. Not a Rux supported type";

// `data` as the rux entity it must be; an entity of another binding is logged and refused with
// IllegalStateException.
template <class T, class ST>
const ST& obtainImpl(const T& data, log4cplus::Logger& logger) {
  if (const auto* impl = dynamic_cast<const ST*>(&data)) return *impl;
  LOG4CPLUS_ERROR(logger, kNotRuxType);
  throw IllegalStateException(kNotRuxType);
}

// A new default entity, allocated with its control block.
template <class T, class ST>
std::shared_ptr<T> createDataEntityInternal() {
  return std::make_shared<ST>();
}

template <class ST>
std::unique_ptr<ST> createDataEntityImpl() {
  return std::make_unique<ST>();
}

}  // namespace vantor::corla::rux::detail::ps
