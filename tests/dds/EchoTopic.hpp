#pragma once
// What the round-trip test and its peer process share: the topic type (the conformance record,
// remembering the encapsulation of what it reads) and the endpoints on a participant.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>

#include <fastdds/dds/core/condition/StatusCondition.hpp>
#include <fastdds/dds/core/condition/WaitSet.hpp>
#include <fastdds/dds/domain/DomainParticipant.hpp>
#include <fastdds/dds/publisher/DataWriter.hpp>
#include <fastdds/dds/publisher/Publisher.hpp>
#include <fastdds/dds/subscriber/DataReader.hpp>
#include <fastdds/dds/subscriber/ReadCondition.hpp>
#include <fastdds/dds/subscriber/SampleInfo.hpp>
#include <fastdds/dds/subscriber/Subscriber.hpp>
#include <fastdds/dds/topic/Topic.hpp>

#include "ConformanceTypes.hpp"
#include "corla/dds/cdr/CdrTopicDataType.hpp"
#include "vantor/corla/dds/TimeConversion.hpp"

namespace echo {

namespace fdds = eprosima::fastdds::dds;
namespace compat = vantor::corla::dds::compat;

using Sample = conformance::AppendableRecord;
constexpr const char* kTypeName = "conformance::Record";

// The encapsulation identifier of the last payload this process deserialized.
inline std::atomic<int> lastEncapsulation{-1};

class RecordingTopicDataType : public vantor::corla::dds::cdr::CdrTopicDataType<Sample> {
 public:
  RecordingTopicDataType() : CdrTopicDataType(kTypeName, 4096, false, nullptr) {}

  bool deserialize(compat::rtps::SerializedPayload_t& payload, void* data) override {
    if (payload.length >= 2) lastEncapsulation = payload.data[0] << 8 | payload.data[1];
    return CdrTopicDataType::deserialize(payload, data);
  }
};

// A reliable, transient-local writer on one topic and reader on another, on a participant.
class Endpoints {
 public:
  Endpoints(fdds::DomainParticipant& participant, const std::string& writeTopic, const std::string& readTopic)
      : participant_(participant) {
    fdds::TypeSupport type(new RecordingTopicDataType());
    if (compat::dds::register_type(type, &participant) != compat::dds::RETCODE_OK) fail("register the type");
    out_ = participant.create_topic(writeTopic, kTypeName, fdds::TOPIC_QOS_DEFAULT);
    in_ = participant.create_topic(readTopic, kTypeName, fdds::TOPIC_QOS_DEFAULT);
    publisher_ = participant.create_publisher(fdds::PUBLISHER_QOS_DEFAULT);
    subscriber_ = participant.create_subscriber(fdds::SUBSCRIBER_QOS_DEFAULT);
    if (!out_ || !in_ || !publisher_ || !subscriber_) fail("create topics, publisher and subscriber");

    fdds::DataWriterQos writerQos = fdds::DATAWRITER_QOS_DEFAULT;
    writerQos.reliability().kind = fdds::RELIABLE_RELIABILITY_QOS;
    writerQos.durability().kind = fdds::TRANSIENT_LOCAL_DURABILITY_QOS;
    writerQos.history().kind = fdds::KEEP_ALL_HISTORY_QOS;
    // Acknowledgments come in answer to heartbeats: frequent ones keep the peer's final wait short.
    writerQos.reliable_writer_qos().times.heartbeatPeriod = eprosima::fastrtps::Duration_t(0, 100000000);
    // No data sharing: samples cross between the processes over the UDP transport alone, as they
    // would between hosts, not through shared memory that a killed or slow peer leaves behind.
    writerQos.data_sharing().off();
    writer = publisher_->create_datawriter(out_, writerQos);
    fdds::DataReaderQos readerQos = fdds::DATAREADER_QOS_DEFAULT;
    readerQos.reliability().kind = fdds::RELIABLE_RELIABILITY_QOS;
    readerQos.durability().kind = fdds::TRANSIENT_LOCAL_DURABILITY_QOS;
    readerQos.history().kind = fdds::KEEP_ALL_HISTORY_QOS;
    readerQos.data_sharing().off();
    reader = subscriber_->create_datareader(in_, readerQos);
    if (!writer || !reader) fail("create the writer and the reader");
  }

  ~Endpoints() { participant_.delete_contained_entities(); }

  // Waits up to `timeout` until the writer has a matched reader, woken by the match itself.
  bool waitForReader(std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    fdds::StatusCondition& condition = writer->get_statuscondition();
    condition.set_enabled_statuses(fdds::StatusMask::publication_matched());
    fdds::WaitSet waitSet;
    waitSet.attach_condition(condition);
    fdds::PublicationMatchedStatus status;
    while (writer->get_publication_matched_status(status), status.current_count == 0) {
      const auto left = end - std::chrono::steady_clock::now();
      if (left <= std::chrono::steady_clock::duration::zero()) break;
      fdds::ConditionSeq active;
      waitSet.wait(active, vantor::corla::dds::detail::ToDdsDurationT(
                               std::chrono::duration_cast<std::chrono::nanoseconds>(left)));
    }
    waitSet.detach_condition(condition);
    return status.current_count > 0;
  }

  // Waits up to `timeout` for the next valid sample.
  bool take(Sample& sample, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    fdds::ReadCondition* condition =
        reader->create_readcondition(fdds::NOT_READ_SAMPLE_STATE, fdds::ANY_VIEW_STATE, fdds::ANY_INSTANCE_STATE);
    fdds::WaitSet waitSet;
    waitSet.attach_condition(*condition);
    bool taken = false;
    while (!taken && std::chrono::steady_clock::now() < end) {
      fdds::SampleInfo info;
      if (compat::dds::code(reader->take_next_sample(&sample, &info)) == compat::dds::RETCODE_OK) {
        taken = info.valid_data;
        continue;
      }
      fdds::ConditionSeq active;
      const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(end - std::chrono::steady_clock::now());
      waitSet.wait(active, vantor::corla::dds::detail::ToDdsDurationT(std::max(left, std::chrono::nanoseconds(0))));
    }
    waitSet.detach_condition(*condition);
    reader->delete_readcondition(condition);
    return taken;
  }

  fdds::DataWriter* writer = nullptr;
  fdds::DataReader* reader = nullptr;

 private:
  [[noreturn]] static void fail(const std::string& what) { throw std::runtime_error("Failed to " + what); }

  fdds::DomainParticipant& participant_;
  fdds::Topic* out_ = nullptr;
  fdds::Topic* in_ = nullptr;
  fdds::Publisher* publisher_ = nullptr;
  fdds::Subscriber* subscriber_ = nullptr;
};

inline std::uint16_t encapsulationOf(compat::dds::DataRepresentationId_t representation) {
  return representation == compat::dds::XCDR_DATA_REPRESENTATION ? 0x0001 : 0x0009;
}

}  // namespace echo
