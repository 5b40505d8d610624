// Cyclone DDS, an independent DDS implementation, reads the records that our publisher writes: a
// Cyclone reader of the record's type (final, XCDR1, declared from the member table) takes what a
// publisher that the corla layer made by the record's name wrote. The bytes on the wire must be
// exactly those Cyclone itself writes for the values it read, and those values must be the ones sent.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "CycloneStream.hpp"
#include "RoundTrip.hpp"
#include "kupolrax/dds/KupolraxDdsEntities.hpp"
#include "vantor/corla/TevraFactory.hpp"

extern "C" {
#include "dds/dds.h"
#include "dds/ddsi/ddsi_serdata.h"
#include "wire.h"
}

namespace {

namespace cdr = vantor::corla::dds::cdr;
using namespace std::chrono_literals;
using kupolrax_values::same;

// Loopback only, unicast discovery of the peers on 127.0.0.1: the same ports the corla layer's
// participants use.
const char* kLoopbackConfig =
    "<General><Interfaces><NetworkInterface address=\"127.0.0.1\" multicast=\"false\"/></Interfaces>"
    "<AllowMulticast>false</AllowMulticast></General>"
    "<Discovery><ParticipantIndex>auto</ParticipantIndex><MaxAutoParticipantIndex>9</MaxAutoParticipantIndex>"
    "<Peers><Peer address=\"127.0.0.1\"/></Peers></Discovery>";

// What a Cyclone reader took: the serialized form as it arrived and the sample Cyclone made of it.
struct Taken {
  std::vector<std::uint8_t> bytes;
  bool decoded = false;
};

class CycloneReader {
 public:
  CycloneReader(const dds_topic_descriptor_t& descriptor, const std::string& topic) : descriptor_(descriptor) {
    const auto domainId = static_cast<dds_domainid_t>(std::stoul(kupolrax_round_trip::kDomain));
    domain_ = dds_create_domain(domainId, kLoopbackConfig);
    participant_ = dds_create_participant(domainId, nullptr, nullptr);
    topic_ = dds_create_topic(participant_, &descriptor, topic.c_str(), nullptr, nullptr);
    dds_qos_t* qos = dds_create_qos();
    dds_qset_reliability(qos, DDS_RELIABILITY_RELIABLE, DDS_SECS(1));
    reader_ = dds_create_reader(participant_, topic_, qos, nullptr);
    dds_delete_qos(qos);
  }
  ~CycloneReader() {
    dds_delete(participant_);
    dds_delete(domain_);
  }
  CycloneReader(const CycloneReader&) = delete;
  CycloneReader& operator=(const CycloneReader&) = delete;

  bool ready() const { return domain_ > 0 && participant_ > 0 && topic_ > 0 && reader_ > 0; }

  // Calls `send` until a sample with data arrives or `timeout` passes; that sample is decoded into
  // `sample`, a zeroed C sample of the reader's type.
  template <class Send>
  Taken takeOne(Send send, void* sample, std::chrono::milliseconds timeout) {
    Taken taken;
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
      send();
      std::this_thread::sleep_for(50ms);
      struct ddsi_serdata* serdata = nullptr;
      dds_sample_info_t info;
      if (dds_takecdr(reader_, &serdata, 1, &info, DDS_ANY_STATE) != 1) continue;
      if (info.valid_data) {
        taken.bytes.resize(ddsi_serdata_size(serdata));
        ddsi_serdata_to_ser(serdata, 0, taken.bytes.size(), taken.bytes.data());
        taken.decoded = ddsi_serdata_to_sample(serdata, sample, nullptr, nullptr);
      }
      ddsi_serdata_unref(serdata);
      if (info.valid_data) break;
    }
    return taken;
  }

 private:
  const dds_topic_descriptor_t& descriptor_;
  dds_entity_t domain_ = 0;
  dds_entity_t participant_ = 0;
  dds_entity_t topic_ = 0;
  dds_entity_t reader_ = 0;
};

// The serialized form Cyclone writes of `sample` in XCDR1, little endian: encapsulation CDR_LE,
// options 0, then the body.
std::vector<std::uint8_t> cycloneXcdr1(const void* sample, const dds_topic_descriptor_t& descriptor) {
  std::vector<std::uint8_t> bytes = {0x00, 0x01, 0x00, 0x00};
  const auto body = cyclone_stream::encode(sample, descriptor, cdr::Version::Xcdr1, cdr::Endianness::Little);
  bytes.insert(bytes.end(), body.begin(), body.end());
  return bytes;
}

// The payload as its writer encoded it: a writer pads the payload to a multiple of four bytes and
// counts the padding in the low bits of the encapsulation options; Cyclone's own encoder adds none.
std::vector<std::uint8_t> withoutPadding(std::vector<std::uint8_t> bytes) {
  if (bytes.size() < 4) return bytes;
  const std::size_t padding = bytes[3] & 0x3u;
  bytes[2] = 0;
  bytes[3] = 0;
  bytes.resize(padding <= bytes.size() - 4 ? bytes.size() - padding : 4);
  return bytes;
}

#define KUPOLRAX_WIRE_MEMBER(Record, position, member, Suffix, T, kind) \
  EXPECT_TRUE(same(static_cast<T>(read.member), sent->get##Suffix())) << #member;

#define KUPOLRAX_WIRE_TEST(Record, MEMBERS, count)                                                      \
  TEST(KupolraxCycloneWire, Record) {                                                                   \
    const std::string prefix = "kupolrax_wire_" + std::to_string(getpid());                             \
    const auto& descriptor = generated_dds__kupolrax_##Record##_desc;                                   \
    CycloneReader reader(descriptor, prefix + "_" #Record);                                             \
    ASSERT_TRUE(reader.ready());                                                                        \
    vantor::corla::TevraFactory factory;                                                                \
    auto publisher = factory.getPublisher<kupolrax::Record>(kupolrax_round_trip::uri(prefix, #Record)); \
    std::shared_ptr<kupolrax::Record> sent = publisher->createDataEntity();                             \
    kupolrax_round_trip::sent(*sent);                                                                   \
    generated_dds__kupolrax_##Record read{};                                                            \
    const Taken taken = reader.takeOne([&] { publisher->publish(*sent, 0ms); }, &read, 20s);            \
    ASSERT_FALSE(taken.bytes.empty()) << "Cyclone read nothing";                                        \
    ASSERT_TRUE(taken.decoded);                                                                         \
    MEMBERS(KUPOLRAX_WIRE_MEMBER)                                                                       \
    const std::vector<std::uint8_t> payload = withoutPadding(taken.bytes);                              \
    EXPECT_EQ(cyclone_stream::hex(payload), cyclone_stream::hex(cycloneXcdr1(&read, descriptor)));      \
    const auto& ours = dynamic_cast<generated::ddsimpl::kupolrax::Record&>(*sent).sample();             \
    EXPECT_EQ(cyclone_stream::hex(cdr::encodeBody(ours, cdr::Version::Xcdr1, cdr::Endianness::Little)), \
              cyclone_stream::hex(std::vector<std::uint8_t>(payload.begin() + 4, payload.end())));      \
    dds_stream_free_sample(&read, descriptor.m_ops);                                                    \
  }

KUPOLRAX_RECORDS(KUPOLRAX_WIRE_TEST)

}  // namespace
