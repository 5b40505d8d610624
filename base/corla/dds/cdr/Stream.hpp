#pragma once
// What the XCDR encoder and decoder share: versions, byte order, alignment and byte swapping.
//
// XCDR1 aligns every primitive to its own size; XCDR2 caps the alignment at 4. Both count the
// alignment from the start of the body (after the encapsulation header).

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace vantor::corla::dds::cdr {

enum class Version : std::uint8_t { Xcdr1 = 1, Xcdr2 = 2 };

enum class Endianness : std::uint8_t { Little, Big };

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
constexpr Endianness kNativeEndianness = Endianness::Big;
#else
constexpr Endianness kNativeEndianness = Endianness::Little;
#endif

// Primitive types of the encoding: booleans, characters, integers and floating point of 1, 2,
// 4 or 8 bytes.
template <class P>
constexpr bool kIsPrimitive = std::is_arithmetic_v<P> &&
                              (sizeof(P) == 1 || sizeof(P) == 2 || sizeof(P) == 4 || sizeof(P) == 8);

constexpr std::size_t alignmentOf(std::size_t size, Version version) {
  return version == Version::Xcdr2 && size > 4 ? 4 : size;
}

// `alignment` is a power of two.
constexpr std::size_t alignUp(std::size_t position, std::size_t alignment) {
  return (position + alignment - 1) & ~(alignment - 1);
}

namespace detail {

template <std::size_t N>
struct UnsignedOfSize;
template <>
struct UnsignedOfSize<1> {
  using type = std::uint8_t;
};
template <>
struct UnsignedOfSize<2> {
  using type = std::uint16_t;
};
template <>
struct UnsignedOfSize<4> {
  using type = std::uint32_t;
};
template <>
struct UnsignedOfSize<8> {
  using type = std::uint64_t;
};

inline std::uint8_t byteSwap(std::uint8_t v) { return v; }
inline std::uint16_t byteSwap(std::uint16_t v) { return __builtin_bswap16(v); }
inline std::uint32_t byteSwap(std::uint32_t v) { return __builtin_bswap32(v); }
inline std::uint64_t byteSwap(std::uint64_t v) { return __builtin_bswap64(v); }

template <class P>
inline void store(std::uint8_t* to, P value, bool swap) {
  using U = typename UnsignedOfSize<sizeof(P)>::type;
  U bits;
  std::memcpy(&bits, &value, sizeof(P));
  if (swap) bits = byteSwap(bits);
  std::memcpy(to, &bits, sizeof(P));
}

template <class P>
inline P load(const std::uint8_t* from, bool swap) {
  using U = typename UnsignedOfSize<sizeof(P)>::type;
  U bits;
  std::memcpy(&bits, from, sizeof(P));
  if (swap) bits = byteSwap(bits);
  P value;
  std::memcpy(&value, &bits, sizeof(P));
  return value;
}

}  // namespace detail

}  // namespace vantor::corla::dds::cdr
