/*
 * Defines test records templated on extensibility, so one set of members serves both encodings. An
 * xcdrLayout overload per struct lists its member pointers, and layout wraps them as an appendable
 * or a final struct. The order of that list is the encoding order, so a new member has to go into
 * the struct, its layout and its operator== together. sampleRecords supplies filled values for
 * tests.
 */
#pragma once
// Sample classes mirroring oracle/conformance.idl, in an appendable and a final form, encoded by
// the XCDR codec. They serve as the hand-written test type of the DDS tests.

#include <cstdint>
#include <string>
#include <vector>

#include "corla/dds/cdr/Xcdr.hpp"

namespace conformance {

namespace cdr = vantor::corla::dds::cdr;
using cdr::Extensibility;

// The compile-time branch lets the two calls return different types, which an ordinary if could
// not do under a deduced return type.
template <Extensibility X, class... Members>
constexpr auto layout(Members... members) {
  if constexpr (X == Extensibility::Appendable) {
    return cdr::appendableStruct(members...);
  } else {
    return cdr::finalStruct(members...);
  }
}

enum class Mode : std::int32_t { Idle, Moving, Parked };
// Has to change along with Mode: three literals numbered from 0 make 0 to 2 the known values. The
// argument only selects the overload.
constexpr std::uint32_t xcdrEnumLiteralCount(Mode) { return 3; }

template <Extensibility X>
struct Stamp {
  double timestamp = 0;
  // Compares exactly, without tolerance, since encoding and decoding should preserve the double. A
  // NaN would make equal samples differ.
  bool operator==(const Stamp& o) const { return timestamp == o.timestamp; }
};
template <Extensibility X>
constexpr auto xcdrLayout(const Stamp<X>*) {
  return layout<X>(&Stamp<X>::timestamp);
}

template <Extensibility X>
struct Common {
  double timestamp = 0;
  bool quality = false;
  std::string display_value;
  bool operator==(const Common& o) const {
    return timestamp == o.timestamp && quality == o.quality && display_value == o.display_value;
  }
};
template <Extensibility X>
constexpr auto xcdrLayout(const Common<X>*) {
  return layout<X>(&Common<X>::timestamp, &Common<X>::quality, &Common<X>::display_value);
}

template <Extensibility X>
struct Star {
  double ra = 0;
  double dec = 0;
  float magnitude = 0;
  std::string name;
  std::uint16_t index = 0;
  bool operator==(const Star& o) const {
    return ra == o.ra && dec == o.dec && magnitude == o.magnitude && name == o.name && index == o.index;
  }
};
template <Extensibility X>
constexpr auto xcdrLayout(const Star<X>*) {
  return layout<X>(&Star<X>::ra, &Star<X>::dec, &Star<X>::magnitude, &Star<X>::name, &Star<X>::index);
}

// Narrow members sit before wider ones, such as flag before position, so encoding needs alignment
// padding. Members after strings and sequences, such as after_points and tail, show whether a
// reader ended at the right offset.
template <Extensibility X>
struct Record {
  bool flag = false;
  double position = 0;
  float speed = 0;
  std::int32_t count = 0;
  std::uint16_t index = 0;
  std::uint32_t mask = 0;
  Mode mode = Mode::Idle;
  std::string label;
  Common<X> common;
  Stamp<X> stamp;
  std::vector<double> points;
  std::uint16_t after_points = 0;
  std::vector<Star<X>> stars;
  bool tail = false;

  bool operator==(const Record& o) const {
    return flag == o.flag && position == o.position && speed == o.speed && count == o.count && index == o.index &&
           mask == o.mask && mode == o.mode && label == o.label && common == o.common && stamp == o.stamp &&
           points == o.points && after_points == o.after_points && stars == o.stars && tail == o.tail;
  }
};
template <Extensibility X>
constexpr auto xcdrLayout(const Record<X>*) {
  using R = Record<X>;
  return layout<X>(&R::flag, &R::position, &R::speed, &R::count, &R::index, &R::mask, &R::mode, &R::label, &R::common,
                   &R::stamp, &R::points, &R::after_points, &R::stars, &R::tail);
}

using AppendableRecord = Record<Extensibility::Appendable>;
using FinalRecord = Record<Extensibility::Final>;

// Samples that between them give every member a non-default value, empty and long strings,
// strings of every length modulo 4, empty, partial and full sequences.
template <Extensibility X>
std::vector<Record<X>> sampleRecords() {
  std::vector<Record<X>> samples(1);  // all defaults
  // Together with the default record above, this yields five samples.
  for (int variant = 0; variant < 4; ++variant) {
    Record<X> r;
    r.flag = variant % 2 == 0;
    r.position = 1.5 + variant;
    r.speed = -0.25f * static_cast<float>(variant + 1);
    r.count = -7 * (variant + 1);
    r.index = static_cast<std::uint16_t>(65535 - variant);
    // Variant 0 has the top bit set, which a signed reading would expose; variant 1 gives
    // 0x6F56DF77.
    r.mask = 0xDEADBEEFu >> variant;
    // The modulo keeps the value a declared literal: variant 3 wraps round to Idle.
    r.mode = static_cast<Mode>(variant % 3);
    // Gives "a", "bb", "ccc" and "dddd", so the padding after the label varies.
    r.label = std::string(static_cast<std::size_t>(variant + 1), 'a' + static_cast<char>(variant));
    r.common = {1700000000.125 + variant, variant != 1, variant == 3 ? std::string(300, 'x') : "ok"};
    r.stamp = {12.5 * variant};
    // Variants 0 to 3 get 0, 1, 17 and 50 points; with 17 the values run from -3 to 5.
    const int points = variant == 0 ? 0 : variant == 1 ? 1 : variant == 2 ? 17 : 50;
    for (int i = 0; i < points; ++i) r.points.push_back(i * 0.5 - 3);
    r.after_points = static_cast<std::uint16_t>(variant + 9);
    // Variants 0 to 3 get 1, 0, 3 and 20 stars, so the empty star sequence falls in a different
    // variant from the empty points.
    const int stars = variant == 1 ? 0 : variant == 3 ? 20 : variant + 1;
    for (int i = 0; i < stars; ++i) {
      // Name lengths cycle through 0 to 4, so the first star has an empty name and later elements
      // start at varying offsets.
      r.stars.push_back({i * 1.25, -i * 0.75, 5.5f + static_cast<float>(i),
                         std::string(static_cast<std::size_t>(i % 5), 'S'), static_cast<std::uint16_t>(i)});
    }
    r.tail = variant != 2;
    samples.push_back(r);
  }
  return samples;
}

}  // namespace conformance
