/*
 * Gives every kupolix structure a typed channel that writes its test samples on one topic and
 * reads on another. Channels makes the publisher, the subscriber and the channels; each channel
 * registers its type and creates its topics, writer and reader. Reading a payload stores its
 * encapsulation identifier in one process-wide variable, which checkEchoes and echo compare
 * straight after a take. Nothing else in the process may therefore read such a payload between the
 * take and the comparison.
 */
#include "KupolixEcho.hpp"

#include <stdexcept>
#include <thread>

#include <fastdds/dds/domain/DomainParticipant.hpp>
#include <fastdds/dds/publisher/DataWriter.hpp>
#include <fastdds/dds/publisher/Publisher.hpp>
#include <fastdds/dds/subscriber/DataReader.hpp>
#include <fastdds/dds/subscriber/SampleInfo.hpp>
#include <fastdds/dds/subscriber/Subscriber.hpp>
#include <fastdds/dds/topic/Topic.hpp>

#include "KupolixEntityTypes.hpp"
#include "KupolixSamples.hpp"
#include "kupolix/dds/KupolixDdsTopicDataTypes.hpp"
#include "vantor/corla/CorlaTypeTraits.hpp"
#include "vantor/corla/dds/TimeConversion.hpp"

namespace kupolix_echo {

namespace fdds = eprosima::fastdds::dds;

// Starts at -1, which no 16-bit identifier can equal, so a comparison before the first payload
// fails.
std::atomic<int> lastEncapsulation{-1};

namespace {

// The topic data type of the structure, remembering the encapsulation of what it reads.
template <class PubSubType>
class Recording : public PubSubType {
 public:
  bool deserialize(compat::rtps::SerializedPayload_t& payload, void* data) override {
    // The identifier is the first two bytes, high byte first: 0x00 0x09 gives 0 << 8 | 9 = 9. A
    // payload shorter than that leaves the previous value standing.
    if (payload.length >= 2) lastEncapsulation = payload.data[0] << 8 | payload.data[1];
    return PubSubType::deserialize(payload, data);
  }
};

// The values depend on fixed seeds alone, so checkEchoes can rebuild what writeSamples sent and
// match it by position. A string as first member gets seed % 4 + length characters: 2 + 3 = 5 for
// the second sample, 3 + 20 = 23 for the third.
template <class Sample>
std::vector<Sample> testSamples() {
  return {Sample(), kupolix_samples::filled<Sample>(2, 3), kupolix_samples::filled<Sample>(7, 20)};
}

template <class ST>
class TypedChannel : public Channel {
 public:
  using Sample = typename ST::DdsType;

  // The other process must swap `write` and `read`, or the two never meet on a topic. A throw here
  // leaves the entities made so far on the participant, for the Channels constructor to delete.
  TypedChannel(fdds::DomainParticipant& participant, fdds::Publisher& publisher, fdds::Subscriber& subscriber,
               const std::string& prefix, const char* write, const char* read)
      : name_(vantor::corla::CorlaTypeTraits<typename ST::Interface, true>::name) {
    fdds::TypeSupport type(new Recording<typename ST::PubSubType>());
    // Has to precede create_topic, which finds the type by its registered name.
    if (compat::dds::register_type(type, &participant) != compat::dds::RETCODE_OK) fail("register the type");
    const std::string base = prefix + "_" + name_ + "_";
    fdds::Topic* out = participant.create_topic(base + write, type.get_type_name(), fdds::TOPIC_QOS_DEFAULT);
    fdds::Topic* in = participant.create_topic(base + read, type.get_type_name(), fdds::TOPIC_QOS_DEFAULT);
    if (out == nullptr || in == nullptr) fail("create the topics");

    fdds::DataWriterQos writerQos = fdds::DATAWRITER_QOS_DEFAULT;
    // Reliable, transient-local and keep-all together let a reader that matches late still get
    // every sample; keeping only the last would let the third sample replace the first two.
    writerQos.reliability().kind = fdds::RELIABLE_RELIABILITY_QOS;
    writerQos.durability().kind = fdds::TRANSIENT_LOCAL_DURABILITY_QOS;
    writerQos.history().kind = fdds::KEEP_ALL_HISTORY_QOS;
    // Acknowledgments come in answer to heartbeats: frequent ones keep the peer's final wait short.
    writerQos.reliable_writer_qos().times.heartbeatPeriod = eprosima::fastrtps::Duration_t(0, 100000000);
    // No data sharing: samples cross between the processes over the UDP transport alone, as they
    // would between hosts, not through shared memory that a killed or slow peer leaves behind.
    writerQos.data_sharing().off();
    writer_ = publisher.create_datawriter(out, writerQos);
    fdds::DataReaderQos readerQos = fdds::DATAREADER_QOS_DEFAULT;
    readerQos.reliability().kind = fdds::RELIABLE_RELIABILITY_QOS;
    readerQos.durability().kind = fdds::TRANSIENT_LOCAL_DURABILITY_QOS;
    readerQos.history().kind = fdds::KEEP_ALL_HISTORY_QOS;
    readerQos.data_sharing().off();
    reader_ = subscriber.create_datareader(in, readerQos);
    if (writer_ == nullptr || reader_ == nullptr) fail("create the writer and the reader");
  }

  std::string name() const override { return name_; }

  // Looks at the writer's side only; whether reader_ has found its writer is not covered.
  bool matched() const override {
    fdds::PublicationMatchedStatus status;
    writer_->get_publication_matched_status(status);
    return status.current_count > 0;
  }

  int writeSamples() override {
    for (const Sample& sample : testSamples<Sample>()) {
      if (const int code = write(sample)) return code;
    }
    return 0;
  }

  // One deadline covers all samples, not one each. Echoes must arrive in the order written, since
  // the i-th one taken is compared with the i-th test sample.
  std::string checkEchoes(std::chrono::milliseconds timeout,
                          compat::dds::DataRepresentationId_t representation) override {
    const auto expected = testSamples<Sample>();
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (std::size_t i = 0; i < expected.size(); ++i) {
      const std::string which = name_ + " sample " + std::to_string(i);
      Sample received;
      bool taken = false;
      // Takes before looking at the clock, so an echo that is already there counts even with a
      // timeout of zero.
      while (!(taken = take(received)) && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      if (!taken) return "no echo of " + which;
      if (!(received == expected[i])) return which + " came back changed";
      if (lastEncapsulation != encapsulationOf(representation)) return which + " came back in another representation";
    }
    return "";
  }

  int echo(compat::dds::DataRepresentationId_t representation) override {
    int echoed = 0;
    Sample sample;
    while (take(sample)) {
      if (lastEncapsulation != encapsulationOf(representation)) return -1;
      // The scope must still be open when write runs, as write has no parameter for the
      // representation.
      compat::dds::DataRepresentationScope scope(representation);
      if (write(sample) != compat::dds::RETCODE_OK) return -1;
      ++echoed;
    }
    return echoed;
  }

  void waitForAcknowledgments(std::chrono::milliseconds timeout) override {
    writer_->wait_for_acknowledgments(vantor::corla::dds::detail::ToDdsDurationT(timeout));
  }

 private:
  [[noreturn]] void fail(const std::string& what) const {
    throw std::runtime_error("Failed to " + what + " of " + name_);
  }

  int write(const Sample& sample) {
    return compat::dds::code(writer_->write(const_cast<Sample*>(&sample), fdds::HANDLE_NIL));
  }

  // The next sample with data, if there is one.
  bool take(Sample& sample) {
    fdds::SampleInfo info;
    // Skips samples that carry only a state change, such as a writer leaving. Any code other than
    // OK, an error as much as an empty reader, ends in false.
    while (compat::dds::code(reader_->take_next_sample(&sample, &info)) == compat::dds::RETCODE_OK) {
      if (info.valid_data) return true;
    }
    return false;
  }

  std::string name_;
  // Not owned here: the participant's delete_contained_entities destroys both.
  fdds::DataWriter* writer_ = nullptr;
  fdds::DataReader* reader_ = nullptr;
};

}  // namespace

// Any structure would do, as testSamples returns three for each.
std::size_t samplesPerStructure() { return testSamples<generated::dds_::kupolix::DmSv>().size(); }

Channels::Channels(fdds::DomainParticipant& participant, const std::string& prefix, const char* write, const char* read)
    : participant_(participant) {
  try {
    fdds::Publisher* publisher = participant.create_publisher(fdds::PUBLISHER_QOS_DEFAULT);
    fdds::Subscriber* subscriber = participant.create_subscriber(fdds::SUBSCRIBER_QOS_DEFAULT);
    if (publisher == nullptr || subscriber == nullptr) throw std::runtime_error("Failed to create a publisher");
    kupolix_entities::forEach([&](auto tag) {
      using ST = typename decltype(tag)::type;
      channels_.push_back(
          std::make_unique<TypedChannel<ST>>(participant, *publisher, *subscriber, prefix, write, read));
    });
  } catch (...) {
    // The destructor does not run when a constructor throws, so the same cleanup is done here.
    channels_.clear();
    participant.delete_contained_entities();
    throw;
  }
}

Channels::~Channels() {
  // Channels go first because they hold pointers to the entities deleted next. That call removes
  // everything on the participant, so it must outlive this object and hold no one else's entities.
  channels_.clear();
  participant_.delete_contained_entities();
}

}  // namespace kupolix_echo
