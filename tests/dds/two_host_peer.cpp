// One host of the two-host test: a process in a network namespace of its own that publishes or
// subscribes to PresetDataStruct samples, configured by the properties it is given: through a
// participant of the DDS transport and Fast DDS's own writer and reader (publish, subscribe), or
// through the binding's publisher and subscriber that the corla layer makes by URI
// (publish-binding, subscribe-binding).
//
//   dds_two_host_peer <mode> <domain> <topic> <own address> [property=value...]
//
// Exits 0 once the subscriber has read every test sample equal, or the publisher has had every
// sample acknowledged (the binding's publisher: until SIGTERM, every 100 ms); 1 when time runs
// out, 2 when a sample came back changed, 3 on bad arguments or a DDS failure, 4 when a socket of
// the participant is bound to another address than its own.

#include <arpa/inet.h>
#include <sys/prctl.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <thread>

#include <fastdds/dds/core/condition/WaitSet.hpp>
#include <fastdds/dds/domain/DomainParticipant.hpp>
#include <fastdds/dds/publisher/DataWriter.hpp>
#include <fastdds/dds/publisher/Publisher.hpp>
#include <fastdds/dds/subscriber/DataReader.hpp>
#include <fastdds/dds/subscriber/SampleInfo.hpp>
#include <fastdds/dds/subscriber/Subscriber.hpp>
#include <fastdds/dds/topic/Topic.hpp>

#include "NetworkState.hpp"
#include "TwoHostSamples.hpp"
#include "kupolix/dds/KupolixDdsEntities.hpp"
#include "kupolix/dds/KupolixDdsTopicDataTypes.hpp"
#include "vantor/corla/TevraFactory.hpp"
#include "vantor/corla/dds/DdsCorla.hpp"

namespace {

namespace fdds = eprosima::fastdds::dds;
namespace compat = vantor::corla::dds::compat;
using Sample = generated::dds_::kupolix::PresetDataStruct;
using Clock = std::chrono::steady_clock;

constexpr auto kTimeLimit = std::chrono::seconds(60);

// Every UDP socket of this process is on `address`: nothing goes over loopback or another interface.
bool onlyOn(const std::string& address) {
  in_addr parsed{};
  inet_pton(AF_INET, address.c_str(), &parsed);
  char hex[9];
  std::snprintf(hex, sizeof(hex), "%08X", parsed.s_addr);
  const auto addresses = network_state::udpLocalAddresses();
  for (const auto& bound : addresses) {
    if (bound != hex) {
      std::cerr << "dds_two_host_peer: a UDP socket on " << bound << ", not on " << hex << "\n";
      return false;
    }
  }
  return !addresses.empty();
}

int publish(fdds::DomainParticipant& participant, fdds::Topic& topic) {
  fdds::Publisher* publisher = participant.create_publisher(fdds::PUBLISHER_QOS_DEFAULT);
  fdds::DataWriterQos qos = fdds::DATAWRITER_QOS_DEFAULT;
  qos.reliability().kind = fdds::RELIABLE_RELIABILITY_QOS;
  qos.durability().kind = fdds::TRANSIENT_LOCAL_DURABILITY_QOS;
  qos.history().kind = fdds::KEEP_ALL_HISTORY_QOS;
  qos.reliable_writer_qos().times.heartbeatPeriod = eprosima::fastrtps::Duration_t(0, 100000000);
  fdds::DataWriter* writer = publisher == nullptr ? nullptr : publisher->create_datawriter(&topic, qos);
  if (writer == nullptr) return 3;

  const auto end = Clock::now() + kTimeLimit;
  fdds::PublicationMatchedStatus status;
  while (writer->get_publication_matched_status(status), status.current_count == 0) {
    if (Clock::now() > end) return 1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  for (auto sample : two_host::samples()) {
    if (compat::dds::code(writer->write(&sample, fdds::HANDLE_NIL)) != compat::dds::RETCODE_OK) return 3;
  }
  // The subscriber has every sample once they are acknowledged; it exits on its own after that.
  const auto acknowledged = writer->wait_for_acknowledgments(eprosima::fastrtps::Duration_t(30, 0));
  return compat::dds::code(acknowledged) == compat::dds::RETCODE_OK ? 0 : 1;
}

int subscribe(fdds::DomainParticipant& participant, fdds::Topic& topic) {
  fdds::Subscriber* subscriber = participant.create_subscriber(fdds::SUBSCRIBER_QOS_DEFAULT);
  fdds::DataReaderQos qos = fdds::DATAREADER_QOS_DEFAULT;
  qos.reliability().kind = fdds::RELIABLE_RELIABILITY_QOS;
  qos.durability().kind = fdds::TRANSIENT_LOCAL_DURABILITY_QOS;
  qos.history().kind = fdds::KEEP_ALL_HISTORY_QOS;
  fdds::DataReader* reader = subscriber == nullptr ? nullptr : subscriber->create_datareader(&topic, qos);
  if (reader == nullptr) return 3;

  const auto expected = two_host::samples();
  std::size_t received = 0;
  const auto end = Clock::now() + kTimeLimit;
  while (received < expected.size()) {
    if (Clock::now() > end) return 1;
    Sample sample;
    fdds::SampleInfo info;
    if (compat::dds::code(reader->take_next_sample(&sample, &info)) != compat::dds::RETCODE_OK) {
      reader->wait_for_unread_message(eprosima::fastrtps::Duration_t(0, 100000000));
      continue;
    }
    if (!info.valid_data) continue;
    if (!(sample == expected[received])) {
      std::cerr << "dds_two_host_peer: sample " << received << " came changed\n";
      return 2;
    }
    ++received;
  }
  return 0;
}

volatile std::sig_atomic_t stopRequested = 0;

// The binding's publisher: every test sample each 100 ms (the default QoS keeps nothing for readers
// that come later) until SIGTERM.
int publishThroughTheBinding(const std::string& uri, const vantor::corla::Corla::Properties& properties,
                             const std::string& ownAddress) {
  std::signal(SIGTERM, [](int) { stopRequested = 1; });
  auto publisher = vantor::corla::TevraFactory().getPublisher<kupolix::PresetDataStruct>(uri, {}, properties);
  std::vector<std::shared_ptr<kupolix::PresetDataStruct>> entities;
  for (const auto& sample : two_host::samples()) {
    entities.push_back(publisher->createDataEntity());
    dynamic_cast<generated::ddsimpl::kupolix::PresetDataStruct&>(*entities.back()) = sample;
  }
  if (!onlyOn(ownAddress)) return 4;
  const auto end = Clock::now() + kTimeLimit;
  while (!stopRequested) {
    if (Clock::now() > end) return 1;
    for (const auto& entity : entities) publisher->publish(*entity, std::chrono::seconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  publisher->close();
  return 0;
}

// The binding's subscriber: done once each test sample has arrived, every one of them unchanged.
int subscribeThroughTheBinding(const std::string& uri, const vantor::corla::Corla::Properties& properties,
                               const std::string& ownAddress) {
  auto subscriber = vantor::corla::TevraFactory().getSubscriber<kupolix::PresetDataStruct>(uri, {}, properties);
  if (!onlyOn(ownAddress)) return 4;
  const auto expected = two_host::samples();
  std::vector<bool> arrived(expected.size(), false);
  const auto end = Clock::now() + kTimeLimit;
  while (std::find(arrived.begin(), arrived.end(), false) != arrived.end()) {
    if (Clock::now() > end) return 1;
    for (const auto& entity : subscriber->read(0)) {
      const Sample& sample = dynamic_cast<const generated::ddsimpl::kupolix::PresetDataStruct&>(*entity).sample();
      const auto match = std::find(expected.begin(), expected.end(), sample);
      if (match == expected.end()) {
        std::cerr << "dds_two_host_peer: a sample came changed\n";
        return 2;
      }
      arrived[match - expected.begin()] = true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  subscriber->close();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlive the test
  const std::vector<std::string> modes{"publish", "subscribe", "publish-binding", "subscribe-binding"};
  if (argc < 5 || std::find(modes.begin(), modes.end(), argv[1]) == modes.end()) {
    std::cerr << "usage: dds_two_host_peer publish|subscribe|publish-binding|subscribe-binding <domain> <topic> "
                 "<own address> [property=value...]\n";
    return 3;
  }
  const std::string role = argv[1];
  const std::string ownAddress = argv[4];
  vantor::corla::Corla::Properties properties;
  for (int i = 5; i < argc; ++i) {
    const std::string pair = argv[i];
    const auto equals = pair.find('=');
    if (equals == std::string::npos) return 3;
    properties[pair.substr(0, equals)] = pair.substr(equals + 1);
  }
  try {
    const std::string uri = "dds.ps://" + std::string(argv[2]) + "/" + argv[3];
    if (role == "publish-binding") return publishThroughTheBinding(uri, properties, ownAddress);
    if (role == "subscribe-binding") return subscribeThroughTheBinding(uri, properties, ownAddress);
    auto corla = std::make_shared<vantor::corla::dds::detail::DdsCorla>();
    auto participant = corla->getDomainParticipant(uri, properties);
    fdds::TypeSupport type(new generated::dds_::kupolix::PresetDataStructPubSubType());
    if (compat::dds::register_type(type, participant.get()) != compat::dds::RETCODE_OK) return 3;
    fdds::Topic* topic = participant->create_topic(argv[3], type.get_type_name(), fdds::TOPIC_QOS_DEFAULT);
    if (topic == nullptr) return 3;
    if (!onlyOn(ownAddress)) return 4;
    const int result = role == "publish" ? publish(*participant, *topic) : subscribe(*participant, *topic);
    participant->delete_contained_entities();
    return result;
  } catch (const std::exception& e) {
    std::cerr << "dds_two_host_peer: " << e.what() << "\n";
    return 3;
  }
}
