#pragma once
// XCDR1/XCDR2 encoding of sample classes, member by member, from a layout each type declares.
//
// A structure type T declares its layout with a function found by argument-dependent lookup:
//
//     constexpr auto xcdrLayout(const T*) { return cdr::appendableStruct(&T::a, &T::b, ...); }
//
// (or finalStruct), listing its data members in member-id order. An enumeration E declares how
// many literals it has, valued 0 .. n-1:
//
//     constexpr std::uint32_t xcdrEnumLiteralCount(E) { return n; }
//
// Members may be primitives (bool, integers, float, double), enumerations (32-bit on the wire),
// std::string, std::vector of a primitive or of a structure, and structures. In XCDR2 an
// appendable structure and a sequence of structures carry a delimiter header; in XCDR1 neither
// does. A reader of an appendable structure in XCDR2 takes the members the writer sent, leaves the
// rest at their defaults and skips members it does not know.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "corla/dds/cdr/Decoder.hpp"
#include "corla/dds/cdr/Encoder.hpp"

namespace vantor::corla::dds::cdr {

enum class Extensibility { Final, Appendable };

template <Extensibility E, class... MemberPointers>
struct StructLayout {
  static constexpr Extensibility extensibility = E;
  std::tuple<MemberPointers...> members;
};

template <class... MemberPointers>
constexpr StructLayout<Extensibility::Appendable, MemberPointers...> appendableStruct(MemberPointers... members) {
  return {std::tuple<MemberPointers...>(members...)};
}

template <class... MemberPointers>
constexpr StructLayout<Extensibility::Final, MemberPointers...> finalStruct(MemberPointers... members) {
  return {std::tuple<MemberPointers...>(members...)};
}

namespace detail {

template <class T>
constexpr bool kAlwaysFalse = false;

template <class T, class = void>
struct HasLayout : std::false_type {};
template <class T>
struct HasLayout<T, std::void_t<decltype(xcdrLayout(static_cast<const T*>(nullptr)))>> : std::true_type {};

template <class E, class = void>
struct HasEnumLiteralCount : std::false_type {};
template <class E>
struct HasEnumLiteralCount<E, std::void_t<decltype(xcdrEnumLiteralCount(E{}))>> : std::true_type {};

template <class T>
struct IsVector : std::false_type {};
template <class E, class A>
struct IsVector<std::vector<E, A>> : std::true_type {};

template <class T>
constexpr auto layoutOf() {
  return xcdrLayout(static_cast<const T*>(nullptr));
}

template <class MemberPointer>
struct MemberTypeOf;
template <class C, class M>
struct MemberTypeOf<M C::*> {
  using type = M;
};

// The fewest bytes a value of T takes on the wire (alignment and delimiters left out): bounds
// sequence counts read from untrusted input.
template <class T>
constexpr std::size_t minWireSize();

template <class T, std::size_t... I>
constexpr std::size_t minStructWireSize(std::index_sequence<I...>) {
  using Members = decltype(layoutOf<T>().members);
  return (std::size_t{0} + ... + minWireSize<typename MemberTypeOf<std::tuple_element_t<I, Members>>::type>());
}

template <class T>
constexpr std::size_t minWireSize() {
  if constexpr (kIsPrimitive<T>) {
    return sizeof(T);
  } else if constexpr (std::is_enum_v<T> || std::is_same_v<T, std::string> || IsVector<T>::value) {
    return 4;
  } else {
    using Members = decltype(layoutOf<T>().members);
    const std::size_t sum = minStructWireSize<T>(std::make_index_sequence<std::tuple_size_v<Members>>());
    return sum == 0 ? 1 : sum;
  }
}

template <class T>
void write(Encoder& encoder, const T& value);
template <class T>
void read(Decoder& decoder, T& value);

template <class T>
void writeStruct(Encoder& encoder, const T& value) {
  constexpr auto layout = layoutOf<T>();
  const bool delimited = layout.extensibility == Extensibility::Appendable && encoder.version() == Version::Xcdr2;
  const std::size_t header = delimited ? encoder.beginDelimited() : 0;
  std::apply([&](auto... member) { (write(encoder, value.*member), ...); }, layout.members);
  if (delimited) encoder.endDelimited(header);
}

template <class M>
void readAppendableMember(Decoder& decoder, M& member) {
  if (decoder.ok() && decoder.atLimit()) {
    member = M{};  // not sent by a writer of an older form of the type
  } else {
    read(decoder, member);
  }
}

template <class T>
void readStruct(Decoder& decoder, T& value) {
  constexpr auto layout = layoutOf<T>();
  if (layout.extensibility == Extensibility::Appendable && decoder.version() == Version::Xcdr2) {
    const std::size_t outer = decoder.beginDelimited();
    std::apply([&](auto... member) { (readAppendableMember(decoder, value.*member), ...); }, layout.members);
    decoder.endDelimited(outer);
  } else {
    std::apply([&](auto... member) { (read(decoder, value.*member), ...); }, layout.members);
  }
}

template <class E>
constexpr void checkSequenceElement() {
  static_assert(kIsPrimitive<E> || HasLayout<E>::value, "sequences hold primitives or structures");
  static_assert(!std::is_same_v<E, bool>, "std::vector<bool> has no contiguous storage");
}

template <class E, class A>
void writeSequence(Encoder& encoder, const std::vector<E, A>& values) {
  checkSequenceElement<E>();
  if constexpr (kIsPrimitive<E>) {
    encoder.length(values.size());
    encoder.primitives(values.data(), values.size());
  } else {
    const bool delimited = encoder.version() == Version::Xcdr2;
    const std::size_t header = delimited ? encoder.beginDelimited() : 0;
    encoder.length(values.size());
    for (const E& element : values) {
      if (!encoder.ok()) break;
      writeStruct(encoder, element);
    }
    if (delimited) encoder.endDelimited(header);
  }
}

template <class E, class A>
void readSequence(Decoder& decoder, std::vector<E, A>& values) {
  checkSequenceElement<E>();
  std::uint32_t count = 0;
  if constexpr (kIsPrimitive<E>) {
    if (!decoder.length(count, sizeof(E))) return;
    values.resize(count);
    decoder.primitives(values.data(), count);
  } else {
    const bool delimited = decoder.version() == Version::Xcdr2;
    const std::size_t outer = delimited ? decoder.beginDelimited() : 0;
    if (!decoder.length(count, minWireSize<E>())) return;
    values.resize(count);
    for (E& element : values) {
      if (!decoder.ok()) break;
      readStruct(decoder, element);
    }
    if (delimited) decoder.endDelimited(outer);
  }
}

template <class T>
void write(Encoder& encoder, const T& value) {
  if constexpr (std::is_same_v<T, bool>) {
    encoder.boolean(value);
  } else if constexpr (kIsPrimitive<T>) {
    encoder.primitive(value);
  } else if constexpr (std::is_enum_v<T>) {
    static_assert(HasEnumLiteralCount<T>::value, "an enumeration declares xcdrEnumLiteralCount");
    encoder.primitive(static_cast<std::int32_t>(value));
  } else if constexpr (std::is_same_v<T, std::string>) {
    encoder.string(value);
  } else if constexpr (IsVector<T>::value) {
    writeSequence(encoder, value);
  } else if constexpr (HasLayout<T>::value) {
    writeStruct(encoder, value);
  } else {
    static_assert(kAlwaysFalse<T>, "no XCDR encoding for this member type");
  }
}

template <class T>
void read(Decoder& decoder, T& value) {
  if constexpr (std::is_same_v<T, bool>) {
    decoder.boolean(value);
  } else if constexpr (kIsPrimitive<T>) {
    decoder.primitive(value);
  } else if constexpr (std::is_enum_v<T>) {
    static_assert(HasEnumLiteralCount<T>::value, "an enumeration declares xcdrEnumLiteralCount");
    std::int32_t number = 0;
    decoder.primitive(number);
    if (!decoder.ok()) return;
    if (number < 0 || static_cast<std::uint32_t>(number) >= xcdrEnumLiteralCount(T{})) {
      decoder.fail();
      return;
    }
    value = static_cast<T>(number);
  } else if constexpr (std::is_same_v<T, std::string>) {
    decoder.string(value);
  } else if constexpr (IsVector<T>::value) {
    readSequence(decoder, value);
  } else if constexpr (HasLayout<T>::value) {
    readStruct(decoder, value);
  } else {
    static_assert(kAlwaysFalse<T>, "no XCDR encoding for this member type");
  }
}

}  // namespace detail

// --- Bodies: the encoded structure without the encapsulation header ---------------------------

// Size of the body of `sample`.
template <class T>
std::size_t bodySize(const T& sample, Version version) {
  Encoder encoder(version, kNativeEndianness, nullptr, 0);
  detail::write(encoder, sample);
  return encoder.size();
}

// Writes the body into [out, out + capacity); returns its size, or 0 when it does not fit.
template <class T>
std::size_t encodeBody(const T& sample, Version version, Endianness endianness, std::uint8_t* out,
                       std::size_t capacity) {
  Encoder encoder(version, endianness, out, capacity);
  detail::write(encoder, sample);
  return encoder.ok() ? encoder.size() : 0;
}

template <class T>
std::vector<std::uint8_t> encodeBody(const T& sample, Version version, Endianness endianness = kNativeEndianness) {
  std::vector<std::uint8_t> bytes(bodySize(sample, version));
  encodeBody(sample, version, endianness, bytes.data(), bytes.size());
  return bytes;
}

// Reads a body into `sample`. On failure `sample` holds valid but unspecified values.
template <class T>
bool decodeBody(const std::uint8_t* data, std::size_t size, Version version, Endianness endianness, T& sample) {
  Decoder decoder(version, endianness, data, size);
  detail::read(decoder, sample);
  return decoder.ok();
}

// --- Payloads: encapsulation header, body, padding to a multiple of 4 --------------------------

namespace encapsulation {
// Identifiers of the encapsulation header (big-endian on the wire).
constexpr std::uint16_t kCdrBe = 0x0000;
constexpr std::uint16_t kCdrLe = 0x0001;
constexpr std::uint16_t kCdr2Be = 0x0006;
constexpr std::uint16_t kCdr2Le = 0x0007;
constexpr std::uint16_t kDelimitedCdr2Be = 0x0008;
constexpr std::uint16_t kDelimitedCdr2Le = 0x0009;
constexpr std::size_t kHeaderSize = 4;

constexpr std::uint16_t identifier(Version version, Endianness endianness, Extensibility extensibility) {
  const bool little = endianness == Endianness::Little;
  if (version == Version::Xcdr1) return little ? kCdrLe : kCdrBe;
  if (extensibility == Extensibility::Appendable) return little ? kDelimitedCdr2Le : kDelimitedCdr2Be;
  return little ? kCdr2Le : kCdr2Be;
}

// The version and byte order that a header announces; false for encodings this codec does not
// read (parameter lists, XML, unknown identifiers).
inline bool parse(const std::uint8_t* header, Version& version, Endianness& endianness) {
  const std::uint16_t id = static_cast<std::uint16_t>(header[0] << 8 | header[1]);
  switch (id) {
    case kCdrBe:
    case kCdrLe:
      version = Version::Xcdr1;
      break;
    case kCdr2Be:
    case kCdr2Le:
    case kDelimitedCdr2Be:
    case kDelimitedCdr2Le:
      version = Version::Xcdr2;
      break;
    default:
      return false;
  }
  endianness = (id & 1) ? Endianness::Little : Endianness::Big;
  return true;
}
}  // namespace encapsulation

template <class T>
std::size_t payloadSize(const T& sample, Version version) {
  return encapsulation::kHeaderSize + alignUp(bodySize(sample, version), 4);
}

// Writes the whole payload into [out, out + capacity); returns its size, or 0 when it does not fit.
// The last two bits of the header's options give the number of padding bytes at the end.
template <class T>
std::size_t encodePayload(const T& sample, Version version, std::uint8_t* out, std::size_t capacity,
                          Endianness endianness = kNativeEndianness) {
  if (capacity < encapsulation::kHeaderSize) return 0;
  const std::size_t body =
      encodeBody(sample, version, endianness, out + encapsulation::kHeaderSize, capacity - encapsulation::kHeaderSize);
  if (body == 0 && bodySize(sample, version) != 0) return 0;
  const std::size_t padding = alignUp(body, 4) - body;
  if (padding > capacity - encapsulation::kHeaderSize - body) return 0;
  const std::uint16_t id =
      encapsulation::identifier(version, endianness, decltype(detail::layoutOf<T>())::extensibility);
  out[0] = static_cast<std::uint8_t>(id >> 8);
  out[1] = static_cast<std::uint8_t>(id);
  out[2] = 0;
  out[3] = static_cast<std::uint8_t>(padding);
  std::memset(out + encapsulation::kHeaderSize + body, 0, padding);
  return encapsulation::kHeaderSize + body + padding;
}

template <class T>
std::vector<std::uint8_t> encodePayload(const T& sample, Version version, Endianness endianness = kNativeEndianness) {
  std::vector<std::uint8_t> bytes(payloadSize(sample, version));
  bytes.resize(encodePayload(sample, version, bytes.data(), bytes.size(), endianness));
  return bytes;
}

// Reads a payload of any XCDR1 or XCDR2 plain or delimited encoding into `sample`. On failure
// `sample` holds valid but unspecified values.
template <class T>
bool decodePayload(const std::uint8_t* data, std::size_t size, T& sample) {
  Version version;
  Endianness endianness;
  if (data == nullptr || size < encapsulation::kHeaderSize || !encapsulation::parse(data, version, endianness)) {
    return false;
  }
  std::size_t body = size - encapsulation::kHeaderSize;
  const std::size_t padding = data[3] & 0x3;
  if (padding <= body) body -= padding;
  return decodeBody(data + encapsulation::kHeaderSize, body, version, endianness, sample);
}

}  // namespace vantor::corla::dds::cdr
