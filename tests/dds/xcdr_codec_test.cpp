// The codec on its own: payload framing, untrusted input, and the evolution of appendable types.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ConformanceTypes.hpp"
#include "corla/dds/cdr/CdrTopicDataType.hpp"
#include "kravif/dds/CommonSvParameters.hpp"
#include "vantor/corla/dds/idl/Timestamp.hpp"

namespace {

using namespace conformance;
using cdr::Endianness;
using cdr::Version;
using Bytes = std::vector<std::uint8_t>;

// Mixes a one-byte member, a four-byte enumeration, a string of odd length and eight-byte
// elements, so that padding occurs between members. The default values matter too: they are what a
// reader gets for members an older writer did not send.
struct Small {
  bool flag = false;
  Mode mode = Mode::Idle;
  std::string name;
  std::vector<double> values;
};
// Found by overload on the pointer type; the pointer itself is unnamed and never read. The order
// of the member pointers is the order on the wire, so it must match the byte table below.
constexpr auto xcdrLayout(const Small*) {
  return cdr::appendableStruct(&Small::flag, &Small::mode, &Small::name, &Small::values);
}

// An older form of Small, without its last two members.
struct SmallOlder {
  bool flag = false;
  Mode mode = Mode::Idle;
};
// Must remain a leading part of Small's list. Appendable types evolve at the end only, and a
// changed order would make this a different type, not an older one.
constexpr auto xcdrLayout(const SmallOlder*) { return cdr::appendableStruct(&SmallOlder::flag, &SmallOlder::mode); }

// A newer form of Small, with two more members.
struct SmallNewer {
  bool flag = false;
  Mode mode = Mode::Idle;
  std::string name;
  std::vector<double> values;
  std::uint32_t extra = 0;
  std::string extraName;
};
// The additions come after Small's four members, so a reader of Small can stop after values and
// skip the rest.
constexpr auto xcdrLayout(const SmallNewer*) {
  return cdr::appendableStruct(&SmallNewer::flag, &SmallNewer::mode, &SmallNewer::name, &SmallNewer::values,
                               &SmallNewer::extra, &SmallNewer::extraName);
}

// Puts a member behind the nested structure. If a reader leaves the inner structure at the wrong
// position, after comes out wrong.
template <class Inner>
struct Outer {
  Inner inner;
  std::uint16_t after = 0;
};
// A template, so the same outer layout serves a writer with one inner form and a reader with
// another.
template <class Inner>
constexpr auto xcdrLayout(const Outer<Inner>*) {
  return cdr::appendableStruct(&Outer<Inner>::inner, &Outer<Inner>::after);
}

const Small kSmall{true, Mode::Parked, "ab", {1.0}};

// kSmall in XCDR2, little endian: delimiter, flag, mode, name, values.
const Bytes kSmallXcdr2 = {28, 0, 0, 0,                         // 0: DHEADER
                           1,  0, 0, 0,                         // 4: flag, padding
                           2,  0, 0, 0,                         // 8: mode
                           3,  0, 0, 0, 'a', 'b', 0,    0,      // 12: name length, characters, NUL, padding
                           1,  0, 0, 0,                         // 20: values count
                           0,  0, 0, 0, 0,   0,   0xf0, 0x3f};  // 24: 1.0, aligned to 4 only

TEST(XcdrCodec, EncodesTheDocumentedXcdr2Layout) {
  // The result is 32 bytes: a delimiter of 4 bytes, whose value 28 counts what follows it, then
  // the members.
  EXPECT_EQ(cdr::encodeBody(kSmall, Version::Xcdr2, Endianness::Little), kSmallXcdr2);
}

TEST(XcdrCodec, RefusesMalformedBodies) {
  struct Mutation {
    const char* what;
    std::size_t offset;
    std::vector<std::uint8_t> bytes;
  };
  // Offsets refer to the byte table above. Offset 18 is the NUL after 'a' at 16 and 'b' at 17. A
  // count of 2 at offset 20 would need 16 bytes where 8 are left. A delimiter of 29 exceeds the 28
  // bytes present, and 27 cuts the last byte of the double.
  const Mutation mutations[] = {
      {"boolean other than 0 or 1", 4, {2}},
      {"enumeration value past the last literal", 8, {3}},
      {"negative enumeration value", 8, {0xff, 0xff, 0xff, 0xff}},
      {"string longer than the input", 12, {0xff, 0xff, 0xff, 0x7f}},
      {"string without its NUL", 18, {'x'}},
      {"sequence count beyond the input", 20, {0xff, 0xff, 0xff, 0xff}},
      {"sequence count one too many", 20, {2}},
      {"delimiter beyond the input", 0, {29}},
      {"delimiter cutting a member", 0, {27}},
  };
  for (const Mutation& m : mutations) {
    // Starts from a fresh copy each time, so one mutation cannot hide the effect of another. The
    // size stays at 32 bytes.
    Bytes bytes = kSmallXcdr2;
    std::copy(m.bytes.begin(), m.bytes.end(), bytes.begin() + static_cast<long>(m.offset));
    Small out;
    EXPECT_FALSE(cdr::decodeBody(bytes.data(), bytes.size(), Version::Xcdr2, Endianness::Little, out)) << m.what;
  }
}

// A body cut short is not the same as one from an older writer. In XCDR2 an older writer's
// delimiter ends early and the missing members are defaulted; here the delimiter still promises
// the full length, so the cut must be refused. XCDR1 has no delimiter to go by. Size 0 is among
// the cases.
TEST(XcdrCodec, RefusesEveryTruncation) {
  for (Version version : {Version::Xcdr1, Version::Xcdr2}) {
    for (const auto& sample : sampleRecords<Extensibility::Appendable>()) {
      const Bytes body = cdr::encodeBody(sample, version);
      for (std::size_t size = 0; size < body.size(); ++size) {
        AppendableRecord out;
        ASSERT_FALSE(cdr::decodeBody(body.data(), size, version, Endianness::Little, out))
            << "version " << int(version) << " accepted " << size << " of " << body.size() << " bytes";
      }
    }
  }
}

TEST(XcdrCodec, PayloadsCarryEncapsulationAndPadding) {
  struct Expectation {
    Version version;
    bool appendable;
    std::uint16_t identifier;
  };
  // XCDR1 uses one identifier for both kinds of type, while XCDR2 tells appendable from final.
  const Expectation expectations[] = {{Version::Xcdr1, true, 0x0001},
                                      {Version::Xcdr1, false, 0x0001},
                                      {Version::Xcdr2, true, 0x0009},
                                      {Version::Xcdr2, false, 0x0007}};
  for (const Expectation& e : expectations) {
    // One index serves both sample lists, so they must have the same length.
    for (std::size_t i = 0; i < sampleRecords<Extensibility::Final>().size(); ++i) {
      SCOPED_TRACE("version " + std::to_string(int(e.version)) + (e.appendable ? " appendable" : " final") +
                   " sample " + std::to_string(i));
      const auto appendable = sampleRecords<Extensibility::Appendable>()[i];
      const auto final = sampleRecords<Extensibility::Final>()[i];
      const Bytes payload =
          e.appendable ? cdr::encodePayload(appendable, e.version) : cdr::encodePayload(final, e.version);
      const std::size_t body = e.appendable ? cdr::bodySize(appendable, e.version) : cdr::bodySize(final, e.version);
      // Four header bytes, the body, then padding to a multiple of four. A body of 30 bytes would
      // give a payload of 36 with 2 padding bytes, and that 2 is what the last header byte must
      // hold.
      ASSERT_EQ(payload.size() % 4, 0u);
      EXPECT_EQ(payload.size(),
                e.appendable ? cdr::payloadSize(appendable, e.version) : cdr::payloadSize(final, e.version));
      // The identifier is always written high byte first, whatever the byte order of the body.
      EXPECT_EQ(payload[0] << 8 | payload[1], e.identifier);
      EXPECT_EQ(payload[2], 0);
      EXPECT_EQ(payload[3], payload.size() - 4 - body);  // padding count in the options

      if (e.appendable) {
        AppendableRecord decoded;
        ASSERT_TRUE(cdr::decodePayload(payload.data(), payload.size(), decoded));
        EXPECT_EQ(decoded, appendable);
      } else {
        FinalRecord decoded;
        ASSERT_TRUE(cdr::decodePayload(payload.data(), payload.size(), decoded));
        EXPECT_EQ(decoded, final);
      }
    }
  }
}

TEST(XcdrCodec, ReadsBigEndianPayloadsAndRefusesOtherEncodings) {
  const auto sample = sampleRecords<Extensibility::Appendable>()[4];
  for (Version version : {Version::Xcdr1, Version::Xcdr2}) {
    const Bytes big = cdr::encodePayload(sample, version, Endianness::Big);
    EXPECT_EQ(big[1] & 1, 0) << "big-endian identifiers are even";
    AppendableRecord decoded;
    // No byte order is passed in; the decoder has to take it from the lowest bit of the
    // identifier.
    ASSERT_TRUE(cdr::decodePayload(big.data(), big.size(), decoded));
    EXPECT_EQ(decoded, sample);
  }
  // The body stays valid XCDR2 throughout and just the identifier changes, so a refusal can come
  // from nothing but the identifier.
  Bytes payload = cdr::encodePayload(kSmall, Version::Xcdr2);
  for (std::uint16_t refused : {0x0002, 0x0003, 0x000a, 0x000b, 0x0004, 0x0010}) {  // parameter lists, XML, unknown
    payload[0] = static_cast<std::uint8_t>(refused >> 8);
    payload[1] = static_cast<std::uint8_t>(refused);
    Small out;
    EXPECT_FALSE(cdr::decodePayload(payload.data(), payload.size(), out)) << refused;
  }
  Small out;
  // Three bytes cannot hold the four-byte header, and a null pointer with size 0 must be refused
  // before it is read.
  EXPECT_FALSE(cdr::decodePayload(payload.data(), 3, out));
  EXPECT_FALSE(cdr::decodePayload(nullptr, 0, out));
}

TEST(XcdrCodec, AppendableReadersTakeOlderAndNewerWriters) {
  // An older writer: the members it lacks take their defaults, also over a reused sample.
  Small reused = kSmall;
  // The older body is 12 bytes: a delimiter of 8, then flag with 3 bytes of padding and mode. The
  // reader reaches the delimiter's end before name, so name and values must be reset; without
  // that, "ab" and 1.0 from the reused sample would remain.
  const Bytes older = cdr::encodeBody(SmallOlder{true, Mode::Moving}, Version::Xcdr2);
  ASSERT_TRUE(cdr::decodeBody(older.data(), older.size(), Version::Xcdr2, Endianness::Little, reused));
  EXPECT_TRUE(reused.flag);
  EXPECT_EQ(reused.mode, Mode::Moving);
  EXPECT_EQ(reused.name, "");
  EXPECT_TRUE(reused.values.empty());

  // A newer writer, nested: the members the reader does not know are skipped, and the member
  // after the nested structure is read from the right place.
  Outer<SmallNewer> newer{{true, Mode::Parked, "ab", {1.0, 2.0}, 77, "unknown to the reader"}, 513};
  const Bytes bytes = cdr::encodeBody(newer, Version::Xcdr2);
  Outer<Small> read;
  ASSERT_TRUE(cdr::decodeBody(bytes.data(), bytes.size(), Version::Xcdr2, Endianness::Little, read));
  EXPECT_EQ(read.inner.name, "ab");
  EXPECT_EQ(read.inner.values, (std::vector<double>{1.0, 2.0}));
  // 513 is 0x0201, two different non-zero bytes, so a read that is off by one byte or swapped
  // would not pass.
  EXPECT_EQ(read.after, 513);
}

TEST(XcdrCodec, DecodingReplacesTheContentOfAReusedSample) {
  // The target begins with larger content than the body that is decoded into it, so leftover
  // characters or elements would break the equality.
  auto target = sampleRecords<Extensibility::Appendable>()[4];  // long strings, 50 points, 20 stars
  const auto shorter = sampleRecords<Extensibility::Appendable>()[2];
  for (Version version : {Version::Xcdr1, Version::Xcdr2}) {
    const Bytes body = cdr::encodeBody(shorter, version);
    ASSERT_TRUE(cdr::decodeBody(body.data(), body.size(), version, Endianness::Little, target));
    EXPECT_EQ(target, shorter);
  }
}

TEST(XcdrCodec, EncodingIntoTooSmallABufferFails) {
  const auto sample = sampleRecords<Extensibility::Appendable>()[3];
  for (Version version : {Version::Xcdr1, Version::Xcdr2}) {
    const std::size_t needed = cdr::payloadSize(sample, version);
    // The buffer keeps its full size while just the stated capacity varies. A return of 0 means
    // failure, and success returns the number of bytes written.
    Bytes buffer(needed);
    for (std::size_t capacity = 0; capacity < needed; ++capacity) {
      ASSERT_EQ(cdr::encodePayload(sample, version, buffer.data(), capacity), 0u) << capacity;
    }
    EXPECT_EQ(cdr::encodePayload(sample, version, buffer.data(), needed), needed);
  }
}

// The outside DDS types encode like their mirrors in the conformance structures, which Cyclone
// checks.
TEST(XcdrCodec, OutsideTypesEncodeLikeTheirConformanceMirrors) {
  const generated::dds_::kravif::CommonSvParameters common{1700000000.5, true, "display"};
  const conformance::Common<Extensibility::Appendable> commonMirror{1700000000.5, true, "display"};
  const generated::dds_::vantor::corla::types::Timestamp stamp{12.5};
  const conformance::Stamp<Extensibility::Appendable> stampMirror{12.5};
  // Equal bytes in both versions carry the checks made on the mirrors over to these types. The
  // round trip afterwards covers decoding, which byte equality alone does not.
  for (Version version : {Version::Xcdr1, Version::Xcdr2}) {
    EXPECT_EQ(cdr::encodeBody(common, version), cdr::encodeBody(commonMirror, version));
    EXPECT_EQ(cdr::encodeBody(stamp, version), cdr::encodeBody(stampMirror, version));
    const Bytes bytes = cdr::encodePayload(common, version);
    generated::dds_::kravif::CommonSvParameters decoded;
    ASSERT_TRUE(cdr::decodePayload(bytes.data(), bytes.size(), decoded));
    EXPECT_EQ(decoded, common);
  }
}

// The type support as Fast DDS 2.9 calls it: through the base class, with the representation
// taken from the writing thread's scope.
TEST(CdrTopicDataType, SerializesInTheRepresentationInForce) {
  namespace compat = vantor::corla::dds::compat;
  cdr::CdrTopicDataType<AppendableRecord> type("conformance::Record", 4096, false, nullptr);
  // Calls go through the base reference so that the overridden virtual functions are exercised,
  // not hidden overloads of the derived class.
  eprosima::fastdds::dds::TopicDataType& base = type;
  EXPECT_STREQ(base.getName(), "conformance::Record");
  EXPECT_EQ(base.m_typeSize, 4096u);
  EXPECT_FALSE(base.m_isGetKeyDefined);
  EXPECT_FALSE(base.auto_fill_type_information());
  EXPECT_FALSE(base.auto_fill_type_object());

  const auto sample = sampleRecords<Extensibility::Appendable>()[3];
  struct Run {
    compat::dds::DataRepresentationId_t representation;
    Version version;
    std::uint16_t identifier;
  };
  for (const Run& run : {Run{compat::dds::XCDR_DATA_REPRESENTATION, Version::Xcdr1, 0x0001},
                         Run{compat::dds::XCDR2_DATA_REPRESENTATION, Version::Xcdr2, 0x0009}}) {
    // Must outlive both the size query and serialize, since each takes the representation from the
    // current scope. If they saw different ones, the size would not fit the bytes written.
    compat::dds::DataRepresentationScope scope(run.representation);
    // The base class takes a non-const pointer, hence the cast. The call returns a function that
    // computes the size, and it is invoked at once.
    const std::uint32_t size = base.getSerializedSizeProvider(const_cast<AppendableRecord*>(&sample))();
    EXPECT_EQ(size, cdr::payloadSize(sample, run.version));
    compat::rtps::SerializedPayload_t payload(size);
    ASSERT_TRUE(base.serialize(const_cast<AppendableRecord*>(&sample), &payload));
    EXPECT_EQ(payload.length, size);
    EXPECT_EQ(payload.data[0] << 8 | payload.data[1], run.identifier);

    auto* decoded = static_cast<AppendableRecord*>(base.createData());
    ASSERT_TRUE(base.deserialize(&payload, decoded));
    EXPECT_EQ(*decoded, sample);
    // Leaves the header and a single body byte, so the refusal comes from the body and not from a
    // missing header.
    payload.length = 5;  // truncated on the wire
    EXPECT_FALSE(base.deserialize(&payload, decoded));
    // The sample came from createData, so it goes back through deleteData of the same type.
    base.deleteData(decoded);

    compat::rtps::SerializedPayload_t tooSmall(size - 4);
    EXPECT_FALSE(base.serialize(const_cast<AppendableRecord*>(&sample), &tooSmall));
  }
  // Both scopes of the loop have ended, and the thread is back at XCDR1, the representation in
  // force without a scope.
  EXPECT_EQ(compat::dds::DataRepresentationScope::current(), compat::dds::XCDR_DATA_REPRESENTATION);
}

}  // namespace
