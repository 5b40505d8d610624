// Cyclone DDS as an independent peer over the wire, in XCDR1: a Cyclone reader receives what our
// publisher writes, and our subscriber receives what a Cyclone writer writes, for every kupolix
// structure, values equal. Both participants use loopback alone; Cyclone declares the types final
// (their XCDR1 bytes are those of the appendable types) under the names ours carry, without type
// information, as ours announce none.

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "CycloneSamples.hpp"
#include "KupolixEntityTypes.hpp"
#include "KupolixSamples.hpp"
#include "kupolix/dds/KupolixDdsEntities.hpp"
#include "kupolix/dds/KupolixDdsTopicDataTypes.hpp"
#include "vantor/corla/CorlaTypeTraits.hpp"
#include "vantor/corla/TevraFactory.hpp"

extern "C" {
#include "dds/dds.h"
#include "dds/ddsi/ddsi_cdrstream.h"
}

namespace {

using namespace std::chrono_literals;

const char* const kDomain = "43";
const char* const kCycloneConfig =
    "<General><Interfaces><NetworkInterface address=\"127.0.0.1\" multicast=\"false\"/></Interfaces>"
    "<AllowMulticast>false</AllowMulticast></General>"
    "<Discovery><ParticipantIndex>auto</ParticipantIndex><MaxAutoParticipantIndex>9</MaxAutoParticipantIndex>"
    "<Peers><Peer address=\"127.0.0.1\"/></Peers></Discovery>";

// A Cyclone participant on the test's domain, with a reader and a writer of one structure's topic.
template <class Sample>
class CyclonePeer {
  using Form = cyclone::CType<Sample, false>;
  using C = typename Form::type;

 public:
  CyclonePeer(const std::string& topic, const char* typeName)
      : descriptor_{
            Form::descriptor().m_size,
            Form::descriptor().m_align,
            Form::descriptor().m_flagset & ~(DDS_TOPIC_XTYPES_METADATA | DDS_TOPIC_RESTRICT_DATA_REPRESENTATION),
            Form::descriptor().m_nkeys,
            typeName,
            Form::descriptor().m_keys,
            Form::descriptor().m_nops,
            Form::descriptor().m_ops,
            Form::descriptor().m_meta,
            {},
            {},
            0} {
    participant_ = dds_create_participant(static_cast<dds_domainid_t>(std::atoi(kDomain)), nullptr, nullptr);
    topic_ = dds_create_topic(participant_, &descriptor_, topic.c_str(), nullptr, nullptr);
    dds_qos_t* qos = dds_create_qos();
    dds_qset_reliability(qos, DDS_RELIABILITY_RELIABLE, DDS_SECS(1));
    dds_qset_history(qos, DDS_HISTORY_KEEP_ALL, 0);
    const dds_data_representation_id_t xcdr1 = DDS_DATA_REPRESENTATION_XCDR1;
    dds_qset_data_representation(qos, 1, &xcdr1);
    reader_ = dds_create_reader(participant_, topic_, qos, nullptr);
    writer_ = dds_create_writer(participant_, topic_, qos, nullptr);
    dds_delete_qos(qos);
  }
  ~CyclonePeer() { dds_delete(participant_); }

  // Samples taken so far.
  std::vector<Sample> take() {
    std::vector<Sample> taken;
    void* buffer[16] = {};
    dds_sample_info_t infos[16];
    const int count = dds_take(reader_, buffer, infos, 16, 16);
    for (int i = 0; i < count; ++i) {
      if (!infos[i].valid_data) continue;
      Sample sample;
      cyclone::fromC<false>(*static_cast<const C*>(buffer[i]), sample);
      taken.push_back(sample);
    }
    if (count > 0) dds_return_loan(reader_, buffer, count);
    return taken;
  }

  bool write(const Sample& sample) {
    C theirs{};
    cyclone::toC<false>(sample, theirs);
    const dds_return_t result = dds_write(writer_, &theirs);
    dds_stream_free_sample(&theirs, descriptor_.m_ops);
    return result == DDS_RETCODE_OK;
  }

 private:
  dds_topic_descriptor_t descriptor_;
  dds_entity_t participant_ = 0;
  dds_entity_t topic_ = 0;
  dds_entity_t reader_ = 0;
  dds_entity_t writer_ = 0;
};

// The test samples of a structure that have come, each equal to one sent.
template <class Sample>
struct Arrivals {
  std::vector<Sample> sent = {Sample(), kupolix_samples::filled<Sample>(2, 3), kupolix_samples::filled<Sample>(7, 20)};
  std::vector<bool> seen = std::vector<bool>(sent.size(), false);
  int unknown = 0;

  void add(const Sample& got) {
    bool known = false;
    for (std::size_t i = 0; i < sent.size(); ++i) {
      if (got == sent[i]) seen[i] = known = true;
    }
    if (!known) ++unknown;
  }
  bool complete() const {
    return unknown == 0 && std::all_of(seen.begin(), seen.end(), [](bool s) { return s; });
  }
  std::string report() const {
    return std::to_string(std::count(seen.begin(), seen.end(), true)) + " of " + std::to_string(sent.size()) +
           " samples, " + std::to_string(unknown) + " unlike any sent";
  }
};

// Both directions of one structure: our publisher to a Cyclone reader, a Cyclone writer to our
// subscriber, each on a topic of its own.
struct Lane {
  virtual ~Lane() = default;
  // Writes every test sample both ways and takes what has come; whether both ways are complete.
  virtual bool exchange() = 0;
  virtual std::string report() const = 0;
};

template <class ST>
class TypedLane : public Lane {
  using T = typename ST::Interface;
  using Sample = typename ST::DdsType;

 public:
  TypedLane(vantor::corla::TevraFactory& factory, const std::string& name)
      : name_(name),
        typeName_(typename ST::PubSubType().get_name()),
        cycloneReader_(topic("out"), typeName_.c_str()),
        cycloneWriter_(topic("in"), typeName_.c_str()),
        publisher_(factory.getPublisher<T>(std::string("dds.ps://") + kDomain + "/" + topic("out"))),
        subscriber_(factory.getSubscriber<T>(std::string("dds.ps://") + kDomain + "/" + topic("in"))) {}

  bool exchange() override {
    for (const auto& sample : toCyclone_.sent) {
      auto entity = publisher_->createDataEntity();
      dynamic_cast<ST&>(*entity) = sample;
      publisher_->publish(*entity, 0ms);
    }
    for (const auto& sample : fromCyclone_.sent) cycloneWriter_.write(sample);
    for (const auto& sample : cycloneReader_.take()) toCyclone_.add(sample);
    for (const auto& entity : subscriber_->read(0)) fromCyclone_.add(dynamic_cast<const ST&>(*entity).sample());
    return toCyclone_.complete() && fromCyclone_.complete();
  }
  std::string report() const override {
    return name_ + ": Cyclone read of our publisher " + toCyclone_.report() + "; our subscriber read of Cyclone " +
           fromCyclone_.report();
  }

 private:
  std::string topic(const char* way) const {
    return "interop_" + std::string(way) + "_" + name_ + "_" + std::to_string(getpid());
  }

  std::string name_;
  std::string typeName_;
  CyclonePeer<Sample> cycloneReader_;
  CyclonePeer<Sample> cycloneWriter_;
  std::unique_ptr<vantor::corla::ps::Publisher<T>> publisher_;
  std::unique_ptr<vantor::corla::ps::Subscriber<T>> subscriber_;
  Arrivals<Sample> toCyclone_;
  Arrivals<Sample> fromCyclone_;
};

TEST(KupolixCycloneInterop, EveryStructureTravelsBothWays) {
  setenv("CYCLONEDDS_URI", kCycloneConfig, 1);
  vantor::corla::TevraFactory factory;
  std::vector<std::unique_ptr<Lane>> lanes;
  kupolix_entities::forEach([&](auto tag) {
    using ST = typename decltype(tag)::type;
    lanes.push_back(
        std::make_unique<TypedLane<ST>>(factory, vantor::corla::CorlaTypeTraits<typename ST::Interface, true>::name));
  });
  std::vector<bool> done(lanes.size(), false);
  const auto end = std::chrono::steady_clock::now() + 60s;
  while (!std::all_of(done.begin(), done.end(), [](bool d) { return d; }) && std::chrono::steady_clock::now() < end) {
    for (std::size_t i = 0; i < lanes.size(); ++i) done[i] = done[i] || lanes[i]->exchange();
    std::this_thread::sleep_for(100ms);
  }
  for (std::size_t i = 0; i < lanes.size(); ++i) EXPECT_TRUE(done[i]) << lanes[i]->report();
}

}  // namespace
