// The kupolix DDS types against an independent implementation: Cyclone DDS compiles the same types
// from the IDL that the generator writes, and encodes and decodes samples of them. For every
// structure, a placeholder and the outside types, in XCDR1 (final form) and XCDR2 (appendable form)
// and in both byte orders: bodies must be byte for byte equal, and each side must read what the other
// wrote.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "CycloneSamples.hpp"
#include "CycloneStream.hpp"
#include "KupolixSamples.hpp"
#include "idl/KupolixCycloneFields.hpp"

namespace {

namespace cdr = vantor::corla::dds::cdr;
namespace dds_ = generated::dds_;
using cdr::Endianness;
using cdr::Version;
using cyclone::fromC;
using cyclone::toC;

struct Encoding {
  Version version;
  Endianness endianness;
};

const Encoding kEncodings[] = {{Version::Xcdr1, Endianness::Little},
                               {Version::Xcdr1, Endianness::Big},
                               {Version::Xcdr2, Endianness::Little},
                               {Version::Xcdr2, Endianness::Big}};

std::string describe(const Encoding& e) {
  return std::string(e.version == Version::Xcdr1 ? "XCDR1 " : "XCDR2 ") +
         (e.endianness == Endianness::Little ? "LE" : "BE");
}

// What the two implementations made of one sample.
struct Outcome {
  std::vector<std::uint8_t> ours;
  std::vector<std::uint8_t> theirs;
  bool weReadTheirs = false;  // decoded, and equal to the sample
  bool theyReadOurs = false;  // checked, decoded, and equal to the sample
};

// XCDR1 writes appendable and final structures alike; Cyclone's appendable XCDR1 form is not the
// standard one, so XCDR1 is compared with its final types.
template <class S, bool Appendable>
Outcome compare(const S& sample, const Encoding& encoding) {
  using Form = cyclone::CType<S, Appendable>;
  using C = typename Form::type;
  Outcome outcome;
  C theirSample{};
  toC<Appendable>(sample, theirSample);
  outcome.theirs = cyclone_stream::encode(&theirSample, Form::descriptor(), encoding.version, encoding.endianness);
  dds_stream_free_sample(&theirSample, Form::descriptor().m_ops);
  outcome.ours = cdr::encodeBody(sample, encoding.version, encoding.endianness);

  S decoded;
  outcome.weReadTheirs =
      cdr::decodeBody(outcome.theirs.data(), outcome.theirs.size(), encoding.version, encoding.endianness, decoded) &&
      decoded == sample;
  C readByCyclone{};
  if (cyclone_stream::decode(outcome.ours, Form::descriptor(), encoding.version, encoding.endianness, &readByCyclone)) {
    S read;
    fromC<Appendable>(readByCyclone, read);
    outcome.theyReadOurs = read == sample;
  }
  dds_stream_free_sample(&readByCyclone, Form::descriptor().m_ops);
  return outcome;
}

void expectConformance(const Outcome& outcome) {
  EXPECT_EQ(cyclone_stream::hex(outcome.ours), cyclone_stream::hex(outcome.theirs));
  EXPECT_TRUE(outcome.weReadTheirs) << "the codec did not read Cyclone's bytes back";
  EXPECT_TRUE(outcome.theyReadOurs) << "Cyclone did not read the codec's bytes back";
}

// Default samples, then samples with every member set and sequences of 1 and of 20 elements (the
// bound of the guide stars, within every other bound).
template <class S>
void checkType(const char* name) {
  SCOPED_TRACE(name);
  std::vector<S> samples{S{}};
  for (std::size_t length : {1, 20}) {
    for (int seed : {1, 6}) samples.push_back(kupolix_samples::filled<S>(seed, length));
  }
  for (const auto& encoding : kEncodings) {
    SCOPED_TRACE(describe(encoding));
    for (std::size_t i = 0; i < samples.size(); ++i) {
      SCOPED_TRACE("sample " + std::to_string(i));
      expectConformance(encoding.version == Version::Xcdr2 ? compare<S, true>(samples[i], encoding)
                                                           : compare<S, false>(samples[i], encoding));
    }
  }
}

#define CHECK_TYPE(T) checkType<T>(#T)

TEST(KupolixCycloneConformance, StructuresWithNestedAndSequenceMembers) {
  CHECK_TYPE(dds_::kupolix::GuideStarStruct);
  CHECK_TYPE(dds_::kupolix::PresetDataStruct);
  CHECK_TYPE(dds_::kupolix::TrajectoryPoints);
  CHECK_TYPE(dds_::kupolix::TrajPointsParam);
  CHECK_TYPE(dds_::kupolix::TrajPoliParam);
  CHECK_TYPE(dds_::kupolix::TorquesStruct);
  CHECK_TYPE(dds_::kupolix::AddPresetParam);
  CHECK_TYPE(dds_::kupolix::PanelDeviceParam);
  CHECK_TYPE(dds_::kupolix::AzrotForwardCommandParam);
  CHECK_TYPE(dds_::kupolix::AzrotForwardMaskParam);
}

TEST(KupolixCycloneConformance, StatusRecords) {
  CHECK_TYPE(dds_::kupolix::AzrotSv);
  CHECK_TYPE(dds_::kupolix::CpSv);
  CHECK_TYPE(dds_::kupolix::DmSv);
  CHECK_TYPE(dds_::kupolix::LmSv);
  CHECK_TYPE(dds_::kupolix::RaSv);
  CHECK_TYPE(dds_::kupolix::DsdSv);
  CHECK_TYPE(dds_::kupolix::PsSv);
  CHECK_TYPE(dds_::kupolix::ThSv);
  CHECK_TYPE(dds_::kupolix::WfSv);
  CHECK_TYPE(dds_::kupolix::WsSv);
}

TEST(KupolixCycloneConformance, PlaceholdersAndOutsideTypes) {
  CHECK_TYPE(dds_::kupolix::AzrotCmds_MoveTo_In);
  CHECK_TYPE(dds_::kupolix::WsCmds_ElePanelDeviceSwitchOff_In);
  CHECK_TYPE(dds_::vantor::corla::types::Timestamp);
  CHECK_TYPE(dds_::kravif::CommonSvParameters);
}

}  // namespace
