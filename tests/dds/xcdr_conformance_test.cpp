// The codec against an independent implementation: Cyclone DDS encodes and decodes the same
// structures from oracle/conformance.idl, compiled as appendable and as final types. Bodies must
// be byte for byte equal in both versions and both byte orders, and each side must read what the
// other wrote.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ConformanceTypes.hpp"
#include "CycloneStream.hpp"

extern "C" {
#include "oracle/xcdr_appendable.h"
#include "oracle/xcdr_final.h"
}

namespace {

using namespace conformance;
using cdr::Endianness;
using cdr::Version;

// The C form of a record for Cyclone, pointing into the C++ record and into buffers it owns.
template <class CRecord, class CStar>
struct CView {
  CRecord record{};
  std::vector<CStar> stars;
};

char* text(const std::string& s) { return const_cast<char*>(s.c_str()); }

template <class CRecord, class CStar, Extensibility X>
void toC(const Record<X>& r, CView<CRecord, CStar>& view) {
  CRecord& c = view.record;
  c.flag = r.flag;
  c.position = r.position;
  c.speed = r.speed;
  c.count = r.count;
  c.index = r.index;
  c.mask = r.mask;
  c.mode = static_cast<decltype(c.mode)>(r.mode);
  c.label = text(r.label);
  c.common.timestamp = r.common.timestamp;
  c.common.quality = r.common.quality;
  c.common.display_value = text(r.common.display_value);
  c.stamp.timestamp = r.stamp.timestamp;
  c.points._length = c.points._maximum = static_cast<std::uint32_t>(r.points.size());
  c.points._buffer = const_cast<double*>(r.points.data());
  c.points._release = false;
  c.after_points = r.after_points;
  view.stars.resize(r.stars.size());
  for (std::size_t i = 0; i < r.stars.size(); ++i) {
    view.stars[i] = CStar{r.stars[i].ra, r.stars[i].dec, r.stars[i].magnitude, text(r.stars[i].name), r.stars[i].index};
  }
  c.stars._length = c.stars._maximum = static_cast<std::uint32_t>(view.stars.size());
  c.stars._buffer = view.stars.data();
  c.stars._release = false;
  c.tail = r.tail;
}

template <Extensibility X, class CRecord>
Record<X> fromC(const CRecord& c) {
  Record<X> r;
  r.flag = c.flag;
  r.position = c.position;
  r.speed = c.speed;
  r.count = c.count;
  r.index = c.index;
  r.mask = c.mask;
  r.mode = static_cast<Mode>(c.mode);
  r.label = c.label ? c.label : "";
  r.common = {c.common.timestamp, c.common.quality, c.common.display_value ? c.common.display_value : ""};
  r.stamp.timestamp = c.stamp.timestamp;
  r.points.assign(c.points._buffer, c.points._buffer + c.points._length);
  r.after_points = c.after_points;
  for (std::uint32_t i = 0; i < c.stars._length; ++i) {
    const auto& s = c.stars._buffer[i];
    r.stars.push_back({s.ra, s.dec, s.magnitude, s.name ? s.name : "", s.index});
  }
  r.tail = c.tail;
  return r;
}

// Cyclone validates (normalizes) the bytes as it would bytes from the wire, then reads them.
template <Extensibility X, class CRecord>
bool cycloneDecode(const std::vector<std::uint8_t>& bytes, const dds_topic_descriptor_t& desc, Version version,
                   Endianness endianness, Record<X>& out) {
  CRecord c{};
  if (!cyclone_stream::decode(bytes, desc, version, endianness, &c)) return false;
  out = fromC<X>(c);
  dds_stream_free_sample(&c, desc.m_ops);
  return true;
}

struct Case {
  Version version;
  Endianness endianness;
};

void PrintTo(const Case& c, std::ostream* out) {
  *out << (c.version == Version::Xcdr1 ? "XCDR1 " : "XCDR2 ") << (c.endianness == Endianness::Little ? "LE" : "BE");
}

class XcdrConformance : public ::testing::TestWithParam<Case> {};

// Our form of the record, the C form and descriptor Cyclone compares it with.
template <Extensibility X, class CRecord, class CStar>
void checkAgainstCyclone(const dds_topic_descriptor_t& desc, const Case& c) {
  const auto samples = sampleRecords<X>();
  for (std::size_t i = 0; i < samples.size(); ++i) {
    SCOPED_TRACE("sample " + std::to_string(i));
    const Record<X>& sample = samples[i];
    CView<CRecord, CStar> view;
    toC(sample, view);
    const auto theirs = cyclone_stream::encode(&view.record, desc, c.version, c.endianness);
    const auto ours = cdr::encodeBody(sample, c.version, c.endianness);
    ASSERT_EQ(cyclone_stream::hex(ours), cyclone_stream::hex(theirs));
    ASSERT_EQ(cdr::bodySize(sample, c.version), theirs.size());

    Record<X> decoded;
    ASSERT_TRUE(cdr::decodeBody(theirs.data(), theirs.size(), c.version, c.endianness, decoded));
    EXPECT_EQ(decoded, sample);

    Record<X> readByCyclone;
    ASSERT_TRUE((cycloneDecode<X, CRecord>(ours, desc, c.version, c.endianness, readByCyclone)));
    EXPECT_EQ(readByCyclone, sample);
  }
}

TEST_P(XcdrConformance, AppendableRecordsMatchCyclone) {
  // XCDR1 writes appendable and final structures alike; Cyclone's appendable XCDR1 form is not
  // the standard one, so XCDR1 is compared with its final types.
  if (GetParam().version == Version::Xcdr1) {
    checkAgainstCyclone<Extensibility::Appendable, xcdr_final_Record, xcdr_final_Star>(xcdr_final_Record_desc,
                                                                                       GetParam());
  } else {
    checkAgainstCyclone<Extensibility::Appendable, xcdr_appendable_Record, xcdr_appendable_Star>(
        xcdr_appendable_Record_desc, GetParam());
  }
}

TEST_P(XcdrConformance, FinalRecordsMatchCyclone) {
  checkAgainstCyclone<Extensibility::Final, xcdr_final_Record, xcdr_final_Star>(xcdr_final_Record_desc, GetParam());
}

INSTANTIATE_TEST_SUITE_P(VersionsAndByteOrders, XcdrConformance,
                         ::testing::Values(Case{Version::Xcdr1, Endianness::Little},
                                           Case{Version::Xcdr1, Endianness::Big},
                                           Case{Version::Xcdr2, Endianness::Little},
                                           Case{Version::Xcdr2, Endianness::Big}),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return std::string(info.param.version == Version::Xcdr1 ? "Xcdr1" : "Xcdr2") +
                                  (info.param.endianness == Endianness::Little ? "Little" : "Big");
                         });

}  // namespace
