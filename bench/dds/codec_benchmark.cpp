// The XCDR codec against Fast CDR 1 (the encoder that Fast DDS 2.9 types are generated for), on
// the same structure: encode and decode of a small and of the largest test record, in both XCDR
// versions for the codec and in XCDR1 (the only one it has) for Fast CDR.
//
//   dds_codec_benchmark --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

#include <benchmark/benchmark.h>

#include <fastcdr/Cdr.h>
#include <fastcdr/FastBuffer.h>

#include "ConformanceTypes.hpp"

namespace {

using conformance::AppendableRecord;
using conformance::Extensibility;
namespace cdr = vantor::corla::dds::cdr;
using eprosima::fastcdr::Cdr;

// What a generator for Fast CDR 1 writes for the record.
void fastCdrWrite(Cdr& c, const conformance::Common<Extensibility::Appendable>& m) {
  c << m.timestamp << m.quality << m.display_value;
}
// The field order here is the wire order, since CDR carries no names. The overload of fastCdrRead
// for the same structure must extract the fields in this same order.
void fastCdrWrite(Cdr& c, const conformance::Star<Extensibility::Appendable>& s) {
  c << s.ra << s.dec << s.magnitude << s.name << s.index;
}
void fastCdrWrite(Cdr& c, const AppendableRecord& r) {
  // The enumeration goes out as a 32-bit unsigned number, the width that fastCdrRead takes back
  // into a local before casting.
  c << r.flag << r.position << r.speed << r.count << r.index << r.mask << static_cast<std::uint32_t>(r.mode) << r.label;
  fastCdrWrite(c, r.common);
  // The star count goes ahead of the elements, so the large record writes 20 and then twenty
  // structures; the reader needs that number to size its vector.
  c << r.stamp.timestamp << r.points << r.after_points << static_cast<std::uint32_t>(r.stars.size());
  for (const auto& s : r.stars) fastCdrWrite(c, s);
  c << r.tail;
}
void fastCdrRead(Cdr& c, conformance::Common<Extensibility::Appendable>& m) {
  c >> m.timestamp >> m.quality >> m.display_value;
}
void fastCdrRead(Cdr& c, conformance::Star<Extensibility::Appendable>& s) {
  c >> s.ra >> s.dec >> s.magnitude >> s.name >> s.index;
}
void fastCdrRead(Cdr& c, AppendableRecord& r) {
  std::uint32_t mode = 0, stars = 0;
  c >> r.flag >> r.position >> r.speed >> r.count >> r.index >> r.mask >> mode >> r.label;
  r.mode = static_cast<conformance::Mode>(mode);
  fastCdrRead(c, r.common);
  c >> r.stamp.timestamp >> r.points >> r.after_points >> stars;
  // Resizing before the loop gives each star a place to be read into. When the same record is
  // decoded again, the size already fits and no elements are added.
  r.stars.resize(stars);
  for (auto& s : r.stars) fastCdrRead(c, s);
  c >> r.tail;
}

// The samples are built once, on the first call, which each benchmark makes ahead of its timed
// loop. The index is not checked, so a registered argument must be a valid position in the
// samples.
const AppendableRecord& record(std::int64_t which) {
  static const auto samples = conformance::sampleRecords<Extensibility::Appendable>();
  return samples[static_cast<std::size_t>(which)];  // 1: small, 4: 50 points and 20 stars
}

void BM_CodecEncode(benchmark::State& state) {
  const auto& sample = record(state.range(0));
  const auto version = state.range(1) == 1 ? cdr::Version::Xcdr1 : cdr::Version::Xcdr2;
  // Sized once outside the loop, so allocating the output is not part of the measured time.
  std::vector<std::uint8_t> buffer(cdr::payloadSize(sample, version));
  for (auto _ : state) {
    benchmark::DoNotOptimize(cdr::encodePayload(sample, version, buffer.data(), buffer.size()));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * buffer.size()));
}

// The library asks for the size before each write of a type that is not bounded.
void BM_CodecSize(benchmark::State& state) {
  const auto& sample = record(state.range(0));
  const auto version = state.range(1) == 1 ? cdr::Version::Xcdr1 : cdr::Version::Xcdr2;
  for (auto _ : state) benchmark::DoNotOptimize(cdr::payloadSize(sample, version));
}

void BM_CodecDecode(benchmark::State& state) {
  const auto& sample = record(state.range(0));
  const auto version = state.range(1) == 1 ? cdr::Version::Xcdr1 : cdr::Version::Xcdr2;
  const auto payload = cdr::encodePayload(sample, version);
  // Kept across iterations, so the decoder fills an object that already holds the previous result
  // rather than a fresh one.
  AppendableRecord out;
  for (auto _ : state) {
    benchmark::DoNotOptimize(cdr::decodePayload(payload.data(), payload.size(), out));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * payload.size()));
}

void BM_FastCdrEncode(benchmark::State& state) {
  const auto& sample = record(state.range(0));
  std::vector<char> buffer(cdr::payloadSize(sample, cdr::Version::Xcdr1) + 8);
  for (auto _ : state) {
    // A new buffer object and serializer over the same memory restart at its first byte in each
    // iteration; their construction counts in the time.
    eprosima::fastcdr::FastBuffer fast(buffer.data(), buffer.size());
    Cdr c(fast, Cdr::DEFAULT_ENDIAN, Cdr::DDS_CDR);
    // The encapsulation header has to come before the fields: it states the byte order, and
    // alignment is counted from its end.
    c.serialize_encapsulation();
    fastCdrWrite(c, sample);
    benchmark::DoNotOptimize(c.getSerializedDataLength());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * buffer.size()));
}

void BM_FastCdrDecode(benchmark::State& state) {
  const auto& sample = record(state.range(0));
  std::vector<char> buffer(cdr::payloadSize(sample, cdr::Version::Xcdr1) + 8);
  {
    // Fills the buffer once, untimed; the loop below then decodes these same bytes again and
    // again.
    eprosima::fastcdr::FastBuffer fast(buffer.data(), buffer.size());
    Cdr c(fast, Cdr::DEFAULT_ENDIAN, Cdr::DDS_CDR);
    c.serialize_encapsulation();
    fastCdrWrite(c, sample);
  }
  AppendableRecord out;
  for (auto _ : state) {
    eprosima::fastcdr::FastBuffer fast(buffer.data(), buffer.size());
    Cdr c(fast, Cdr::DEFAULT_ENDIAN, Cdr::DDS_CDR);
    c.read_encapsulation();
    fastCdrRead(c, out);
    // The tail is the last field read, and using it keeps the decoding from being optimized away.
    benchmark::DoNotOptimize(out.tail);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * buffer.size()));
}

// Arguments: record (1 small, 4 large), XCDR version.
BENCHMARK(BM_CodecEncode)->ArgsProduct({{1, 4}, {1, 2}});
BENCHMARK(BM_CodecDecode)->ArgsProduct({{1, 4}, {1, 2}});
BENCHMARK(BM_CodecSize)->ArgsProduct({{1, 4}, {1, 2}});
// One argument, the record alone, so these two functions must not ask for state.range(1).
BENCHMARK(BM_FastCdrEncode)->Arg(1)->Arg(4);
BENCHMARK(BM_FastCdrDecode)->Arg(1)->Arg(4);

}  // namespace

BENCHMARK_MAIN();
