#pragma once
// The data-type hash of a structure: a fixed 32-bit value carried in the header of every published
// sample, so that a subscriber can refuse samples of another structure sent on its topic. One
// specialisation per structure, generated with the structure's factories and shared by its
// publisher and subscribers.

#include <cstdint>

namespace vantor::corla::rux::detail::ps {

// Specialisations define `static constexpr std::uint32_t value`.
template <class T>
struct RuxTypeHash;

}  // namespace vantor::corla::rux::detail::ps
