// The codec's XCDR1 and XCDR2 bodies of every record against Cyclone DDS, an independent
// implementation, with the records declared in IDL from the member table: byte for byte equal in
// both byte orders (XCDR1 with the final form, XCDR2 with the appendable one), and each side reads
// what the other wrote.

#include <gtest/gtest.h>

#include <string>

#include "CycloneStream.hpp"
#include "RoundTrip.hpp"
#include "kupolrax/dds/KupolraxDdsEntities.hpp"

extern "C" {
#include "wire.h"
}

namespace {

namespace cdr = vantor::corla::dds::cdr;

struct Encoding {
  cdr::Version version;
  cdr::Endianness endianness;
};

const Encoding kEncodings[] = {{cdr::Version::Xcdr1, cdr::Endianness::Little},
                               {cdr::Version::Xcdr1, cdr::Endianness::Big},
                               {cdr::Version::Xcdr2, cdr::Endianness::Little},
                               {cdr::Version::Xcdr2, cdr::Endianness::Big}};

// The codec's body of `sample` against Cyclone's of the same values (XCDR1 with the final form, XCDR2
// with the appendable one), and each reading the other's.
template <class Sample, class Final, class Appendable>
void expectSameBodies(const Sample& sample, const Final& finalForm, const dds_topic_descriptor_t& finalDescriptor,
                      const Appendable& appendableForm, const dds_topic_descriptor_t& appendableDescriptor) {
  for (const Encoding& e : kEncodings) {
    SCOPED_TRACE(std::string(e.version == cdr::Version::Xcdr1 ? "XCDR1 " : "XCDR2 ") +
                 (e.endianness == cdr::Endianness::Little ? "LE" : "BE"));
    const bool xcdr1 = e.version == cdr::Version::Xcdr1;
    const void* theirSample = xcdr1 ? static_cast<const void*>(&finalForm) : &appendableForm;
    const auto& descriptor = xcdr1 ? finalDescriptor : appendableDescriptor;
    const auto ours = cdr::encodeBody(sample, e.version, e.endianness);
    const auto theirs = cyclone_stream::encode(theirSample, descriptor, e.version, e.endianness);
    EXPECT_EQ(cyclone_stream::hex(ours), cyclone_stream::hex(theirs));
    Sample decoded;
    EXPECT_TRUE(cdr::decodeBody(theirs.data(), theirs.size(), e.version, e.endianness, decoded));
    EXPECT_EQ(cdr::encodeBody(decoded, e.version, e.endianness), ours) << "read back as sent";
    Final readByCyclone{};
    EXPECT_TRUE(cyclone_stream::decode(ours, descriptor, e.version, e.endianness, &readByCyclone));
    EXPECT_EQ(cyclone_stream::encode(&readByCyclone, descriptor, e.version, e.endianness), theirs);
  }
}

#define KUPOLRAX_TO_C(Record, position, member, Suffix, T, kind) \
  finalForm.member = sample.member;                              \
  appendableForm.member = sample.member;

#define KUPOLRAX_BODY_TEST(Record, MEMBERS, count)                                                 \
  TEST(KupolraxCycloneConformance, Record) {                                                       \
    generated::ddsimpl::kupolrax::Record entity;                                                   \
    kupolrax_round_trip::sent(entity);                                                             \
    for (const auto& sample : {generated::dds_::kupolrax::Record(), entity.sample()}) {            \
      generated_dds__kupolrax_##Record finalForm{};                                                \
      xcdr2_generated_dds__kupolrax_##Record appendableForm{};                                     \
      MEMBERS(KUPOLRAX_TO_C)                                                                       \
      expectSameBodies(sample, finalForm, generated_dds__kupolrax_##Record##_desc, appendableForm, \
                       xcdr2_generated_dds__kupolrax_##Record##_desc);                             \
    }                                                                                              \
  }

KUPOLRAX_RECORDS(KUPOLRAX_BODY_TEST)

}  // namespace
