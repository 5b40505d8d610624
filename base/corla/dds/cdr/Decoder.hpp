#pragma once
// Reads one XCDR1 or XCDR2 body from untrusted bytes.
//
// Every read is bounded by the current limit: the end of the input, or the end of the XCDR2
// delimited region being read. A read that does not fit, or a value the encoding does not allow
// (a boolean other than 0 or 1, a string without its NUL, a count larger than the bytes left could
// hold), marks the decoder failed; later reads do nothing and the caller checks ok() at the end.

#include <cstddef>
#include <cstdint>
#include <string>

#include "corla/dds/cdr/Stream.hpp"

namespace vantor::corla::dds::cdr {

class Decoder {
 public:
  Decoder(Version version, Endianness endianness, const std::uint8_t* data, std::size_t size)
      : data_(data), limit_(size), version_(version), swap_(endianness != kNativeEndianness) {}

  Version version() const { return version_; }
  bool ok() const { return ok_; }
  void fail() { ok_ = false; }
  std::size_t position() const { return position_; }
  // True when nothing is left before the current limit.
  bool atLimit() const { return position_ >= limit_; }

  template <class P>
  void primitive(P& value) {
    static_assert(kIsPrimitive<P>);
    if (!take(sizeof(P), alignmentOf(sizeof(P), version_))) return;
    value = detail::load<P>(data_ + position_ - sizeof(P), swap_);
  }

  void boolean(bool& value) {
    std::uint8_t byte = 0;
    primitive(byte);
    if (ok_ && byte > 1) ok_ = false;
    if (ok_) value = byte == 1;
  }

  // `count` values back to back, aligned once (nothing is aligned for none).
  template <class P>
  void primitives(P* values, std::size_t count) {
    static_assert(kIsPrimitive<P> && !std::is_same_v<P, bool>);
    if (count == 0 || count > remainingAfter(alignmentOf(sizeof(P), version_)) / sizeof(P)) {
      if (count != 0) ok_ = false;
      return;
    }
    if (!take(count * sizeof(P), alignmentOf(sizeof(P), version_))) return;
    const std::uint8_t* from = data_ + position_ - count * sizeof(P);
    if (!swap_ || sizeof(P) == 1) {
      std::memcpy(values, from, count * sizeof(P));
    } else {
      for (std::size_t i = 0; i < count; ++i) values[i] = detail::load<P>(from + i * sizeof(P), true);
    }
  }

  // A count of elements that each take at least `minElementSize` bytes; refused when the bytes
  // left cannot hold that many.
  bool length(std::uint32_t& count, std::size_t minElementSize) {
    primitive(count);
    if (ok_ && count > remainingAfter(1) / (minElementSize ? minElementSize : 1)) ok_ = false;
    return ok_;
  }

  void string(std::string& value) {
    std::uint32_t size = 0;
    primitive(size);
    if (!ok_) return;
    if (size == 0) {  // some writers send an empty string without its NUL
      value.clear();
      return;
    }
    if (!take(size, 1) || data_[position_ - 1] != 0) {
      ok_ = false;
      return;
    }
    value.assign(reinterpret_cast<const char*>(data_ + position_ - size), size - 1);
  }

  // Reads an XCDR2 delimiter header and narrows the limit to its region; returns the limit to
  // give back to endDelimited.
  std::size_t beginDelimited() {
    const std::size_t outer = limit_;
    std::uint32_t size = 0;
    primitive(size);
    if (ok_ && size > limit_ - position_) ok_ = false;
    if (ok_) limit_ = position_ + size;
    return outer;
  }

  // Skips what is left of the region (members this reader does not know) and restores the limit.
  void endDelimited(std::size_t outer) {
    if (!ok_) return;
    position_ = limit_;
    limit_ = outer;
  }

 private:
  std::size_t remainingAfter(std::size_t alignment) const {
    const std::size_t at = alignUp(position_, alignment);
    return at < limit_ ? limit_ - at : 0;
  }

  // Aligns, then consumes `bytes`; false (and failed) when they do not fit.
  bool take(std::size_t bytes, std::size_t alignment) {
    if (!ok_) return false;
    const std::size_t at = alignUp(position_, alignment);
    if (at > limit_ || bytes > limit_ - at) {
      ok_ = false;
      return false;
    }
    position_ = at + bytes;
    return true;
  }

  const std::uint8_t* data_;
  std::size_t position_ = 0;
  std::size_t limit_;
  Version version_;
  bool swap_;
  bool ok_ = true;
};

}  // namespace vantor::corla::dds::cdr
