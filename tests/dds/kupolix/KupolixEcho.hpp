#pragma once
// What the round-trip test and its peer process share: per kupolix type a reliable writer on one
// topic and a reader on another, through the type's own topic data type (which remembers the
// encapsulation of what it reads).

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>

#include <fastdds/dds/domain/DomainParticipant.hpp>
#include <fastdds/dds/publisher/DataWriter.hpp>
#include <fastdds/dds/publisher/Publisher.hpp>
#include <fastdds/dds/subscriber/DataReader.hpp>
#include <fastdds/dds/subscriber/SampleInfo.hpp>
#include <fastdds/dds/subscriber/Subscriber.hpp>
#include <fastdds/dds/topic/Topic.hpp>

#include "KupolixEntityTypes.hpp"
#include "kupolix/dds/KupolixDdsTopicDataTypes.hpp"
#include "vantor/corla/CorlaTypeTraits.hpp"

namespace kupolix_echo {

namespace fdds = eprosima::fastdds::dds;
namespace compat = vantor::corla::dds::compat;

// The encapsulation identifier of the last payload this process read.
inline std::atomic<int> lastEncapsulation{-1};

inline std::uint16_t encapsulationOf(compat::dds::DataRepresentationId_t representation) {
  return representation == compat::dds::XCDR_DATA_REPRESENTATION ? 0x0001 : 0x0009;
}

template <class PubSubType>
class Recording : public PubSubType {
 public:
  bool deserialize(compat::rtps::SerializedPayload_t& payload, void* data) override {
    if (payload.length >= 2) lastEncapsulation = payload.data[0] << 8 | payload.data[1];
    return PubSubType::deserialize(payload, data);
  }
};

// "kupolix_AzrotSv"
template <class ST>
std::string nameOf() {
  return vantor::corla::CorlaTypeTraits<typename ST::Interface, true>::name;
}

// The writer and reader of one type: writes go to "<prefix>_<name>_<write>", reads come from
// "<prefix>_<name>_<read>".
template <class ST>
class Channel {
 public:
  using Entity = ST;
  using Sample = typename ST::DdsType;

  Channel(fdds::DomainParticipant& participant, fdds::Publisher& publisher, fdds::Subscriber& subscriber,
          const std::string& prefix, const char* write, const char* read) {
    fdds::TypeSupport type(new Recording<typename ST::PubSubType>());
    if (compat::dds::register_type(type, &participant) != compat::dds::RETCODE_OK) fail("register the type");
    const std::string base = prefix + "_" + nameOf<ST>() + "_";
    fdds::Topic* out = participant.create_topic(base + write, type.get_type_name(), fdds::TOPIC_QOS_DEFAULT);
    fdds::Topic* in = participant.create_topic(base + read, type.get_type_name(), fdds::TOPIC_QOS_DEFAULT);
    if (out == nullptr || in == nullptr) fail("create the topics");

    fdds::DataWriterQos writerQos = fdds::DATAWRITER_QOS_DEFAULT;
    writerQos.reliability().kind = fdds::RELIABLE_RELIABILITY_QOS;
    writerQos.durability().kind = fdds::TRANSIENT_LOCAL_DURABILITY_QOS;
    writerQos.history().kind = fdds::KEEP_ALL_HISTORY_QOS;
    // Acknowledgments come in answer to heartbeats: frequent ones keep the peer's final wait short.
    writerQos.reliable_writer_qos().times.heartbeatPeriod = eprosima::fastrtps::Duration_t(0, 100000000);
    writer_ = publisher.create_datawriter(out, writerQos);
    fdds::DataReaderQos readerQos = fdds::DATAREADER_QOS_DEFAULT;
    readerQos.reliability().kind = fdds::RELIABLE_RELIABILITY_QOS;
    readerQos.durability().kind = fdds::TRANSIENT_LOCAL_DURABILITY_QOS;
    readerQos.history().kind = fdds::KEEP_ALL_HISTORY_QOS;
    reader_ = subscriber.create_datareader(in, readerQos);
    if (writer_ == nullptr || reader_ == nullptr) fail("create the writer and the reader");
  }

  bool matched() const {
    fdds::PublicationMatchedStatus status;
    writer_->get_publication_matched_status(status);
    return status.current_count > 0;
  }

  // The return code of the write, in the representation of the thread's DataRepresentationScope.
  int write(const Sample& sample) {
    return compat::dds::code(writer_->write(const_cast<Sample*>(&sample), fdds::HANDLE_NIL));
  }

  // The next sample with data, if there is one.
  bool take(Sample& sample) {
    fdds::SampleInfo info;
    while (compat::dds::code(reader_->take_next_sample(&sample, &info)) == compat::dds::RETCODE_OK) {
      if (info.valid_data) return true;
    }
    return false;
  }

  void waitForAcknowledgments() { writer_->wait_for_acknowledgments(eprosima::fastrtps::Duration_t(10, 0)); }

 private:
  [[noreturn]] static void fail(const std::string& what) {
    throw std::runtime_error("Failed to " + what + " of " + nameOf<ST>());
  }

  fdds::DataWriter* writer_ = nullptr;
  fdds::DataReader* reader_ = nullptr;
};

template <class List>
struct ChannelsOf;
template <class... ST>
struct ChannelsOf<std::tuple<ST...>> {
  using type = std::tuple<std::unique_ptr<Channel<ST>>...>;
};

// A channel of every kupolix type on one participant; everything it made goes with it.
class Channels {
 public:
  Channels(fdds::DomainParticipant& participant, const std::string& prefix, const char* write, const char* read)
      : participant_(participant),
        publisher_(participant.create_publisher(fdds::PUBLISHER_QOS_DEFAULT)),
        subscriber_(participant.create_subscriber(fdds::SUBSCRIBER_QOS_DEFAULT)) {
    if (publisher_ == nullptr || subscriber_ == nullptr) throw std::runtime_error("Failed to create a publisher");
    forEach([&](auto& channel) {
      using C = typename std::decay_t<decltype(channel)>::element_type;
      channel = std::make_unique<C>(participant, *publisher_, *subscriber_, prefix, write, read);
    });
  }
  ~Channels() { participant_.delete_contained_entities(); }

  // f(std::unique_ptr<Channel<ST>>&) for every type.
  template <class F>
  void forEach(F&& f) {
    std::apply([&](auto&... channel) { (f(channel), ...); }, channels_);
  }

 private:
  fdds::DomainParticipant& participant_;
  fdds::Publisher* publisher_;
  fdds::Subscriber* subscriber_;
  ChannelsOf<kupolix_entities::All>::type channels_;
};

}  // namespace kupolix_echo
