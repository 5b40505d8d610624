#pragma once
// Writes one XCDR1 or XCDR2 body into a caller's buffer, or only measures it.
//
// A write that does not fit marks the encoder failed and writes nothing more; the caller checks
// ok() once at the end. Padding bytes are zero.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "corla/dds/cdr/Stream.hpp"

namespace vantor::corla::dds::cdr {

class Encoder {
 public:
  // Writes into [data, data + capacity); with a null `data` it only counts the bytes.
  Encoder(Version version, Endianness endianness, std::uint8_t* data, std::size_t capacity)
      : data_(data),
        capacity_(data ? capacity : std::numeric_limits<std::size_t>::max()),
        version_(version),
        swap_(endianness != kNativeEndianness) {}

  Version version() const { return version_; }
  bool ok() const { return ok_; }
  // Bytes written (or counted) so far.
  std::size_t size() const { return position_; }

  template <class P>
  void primitive(P value) {
    static_assert(kIsPrimitive<P>);
    align(alignmentOf(sizeof(P), version_));
    if (reserve(sizeof(P)) && data_) detail::store(data_ + position_, value, swap_);
    position_ += ok_ ? sizeof(P) : 0;
  }

  void boolean(bool value) { primitive<std::uint8_t>(value ? 1 : 0); }

  // `count` values back to back, aligned once (nothing is aligned for none).
  template <class P>
  void primitives(const P* values, std::size_t count) {
    static_assert(kIsPrimitive<P> && !std::is_same_v<P, bool>);
    if (count == 0) return;
    align(alignmentOf(sizeof(P), version_));
    if (count > (std::numeric_limits<std::size_t>::max() - position_) / sizeof(P)) {
      ok_ = false;
      return;
    }
    const std::size_t bytes = count * sizeof(P);
    if (!reserve(bytes)) return;
    if (data_) {
      if (!swap_ || sizeof(P) == 1) {
        std::memcpy(data_ + position_, values, bytes);
      } else {
        for (std::size_t i = 0; i < count; ++i) detail::store(data_ + position_ + i * sizeof(P), values[i], true);
      }
    }
    position_ += bytes;
  }

  // A sequence length or other count; a size beyond 32 bits cannot be written.
  void length(std::size_t count) {
    if (count > std::numeric_limits<std::uint32_t>::max()) {
      ok_ = false;
      return;
    }
    primitive(static_cast<std::uint32_t>(count));
  }

  // Length including the terminating NUL, the characters, the NUL.
  void string(const std::string& value) {
    length(value.size() + 1);
    if (!ok_) return;
    if (reserve(value.size() + 1) && data_) {
      std::memcpy(data_ + position_, value.data(), value.size());
      data_[position_ + value.size()] = 0;
    }
    position_ += ok_ ? value.size() + 1 : 0;
  }

  // An XCDR2 delimiter header whose size endDelimited fills in; returns where it stands.
  std::size_t beginDelimited() {
    primitive<std::uint32_t>(0);
    return position_ - sizeof(std::uint32_t);
  }

  void endDelimited(std::size_t header) {
    if (!ok_ || !data_) return;
    const std::size_t size = position_ - header - sizeof(std::uint32_t);
    if (size > std::numeric_limits<std::uint32_t>::max()) {
      ok_ = false;
      return;
    }
    detail::store(data_ + header, static_cast<std::uint32_t>(size), swap_);
  }

 private:
  void align(std::size_t alignment) {
    const std::size_t padding = alignUp(position_, alignment) - position_;
    if (padding == 0 || !reserve(padding)) return;
    if (data_) std::memset(data_ + position_, 0, padding);
    position_ += padding;
  }

  bool reserve(std::size_t bytes) {
    if (ok_ && bytes > capacity_ - position_) ok_ = false;
    return ok_;
  }

  std::uint8_t* data_;
  std::size_t capacity_;
  std::size_t position_ = 0;
  Version version_;
  bool swap_;
  bool ok_ = true;
};

}  // namespace vantor::corla::dds::cdr
