// Publishers and subscribers of the kupolix structures made through the corla layer, in one
// process: values equal on arrival, the reads, loans, QoS profiles, and the errors with their texts.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "Fixture.hpp"
#include "KupolixEntityTypes.hpp"
#include "KupolixSamples.hpp"
#include "vantor/corla/CorlaTypeTraits.hpp"

namespace ddsps {
namespace {

using kupolix_samples::filled;

TEST(DdsPubSub, EveryStructureArrivesEqual) {
  kupolix_entities::forEach([](auto tag) {
    using ST = typename decltype(tag)::type;
    using T = typename ST::Interface;
    using Sample = typename ST::DdsType;
    const std::string name = vantor::corla::CorlaTypeTraits<T, true>::name;
    const std::string uri = uriOf("every_" + name);
    auto subscriber = factory().getSubscriber<T>(uri);
    auto publisher = factory().getPublisher<T>(uri);
    const std::vector<Sample> sent = {Sample(), filled<Sample>(2, 3), filled<Sample>(7, 20)};
    for (const auto& sample : sent) publisher->publish(*entityOf<ST>(*publisher, sample), 0ms);
    std::vector<std::shared_ptr<T>> received;
    waitUntil([&] {
      for (auto& entity : subscriber->read(0)) received.push_back(entity);
      return received.size() >= sent.size();
    });
    ASSERT_EQ(received.size(), sent.size()) << name;
    for (std::size_t i = 0; i < sent.size(); ++i) {
      EXPECT_TRUE(sampleOf<ST>(*received[i]) == sent[i]) << name << " sample " << i;
    }
  });
}

// One publisher and a subscriber of AzrotSv on a topic of the test's own.
struct AzrotChannel {
  explicit AzrotChannel(const std::string& topic, const QoSList& qos = {}, const Corla::Properties& properties = {})
      : uri(uriOf(topic)),
        subscriber(factory().getSubscriber<kupolix::AzrotSv>(uri, qos, properties)),
        publisher(factory().getPublisher<kupolix::AzrotSv>(uri, {}, properties)) {}

  // Publishes samples whose following error is `first`, `first` + 1, ...
  void publish(int count, int first = 0) {
    for (int i = 0; i < count; ++i) publisher->publish(*sample(first + i), 0ms);
  }
  std::shared_ptr<kupolix::AzrotSv> sample(int number) {
    auto entity = publisher->createDataEntity();
    entity->setFollowing_error_rad(number);
    entity->setState("tracking");
    return entity;
  }

  std::string uri;
  std::unique_ptr<ps::Subscriber<kupolix::AzrotSv>> subscriber;
  std::unique_ptr<ps::Publisher<kupolix::AzrotSv>> publisher;
};

std::vector<double> errorsOf(const std::vector<std::shared_ptr<kupolix::AzrotSv>>& samples) {
  std::vector<double> errors;
  for (const auto& s : samples) errors.push_back(s->getFollowing_error_rad());
  return errors;
}

TEST(DdsPubSub, ReadTakesEverySampleOrUpToItsCount) {
  AzrotChannel channel("read");
  EXPECT_TRUE(channel.subscriber->read(0).empty()) << "an empty reader gives an empty vector";
  channel.publish(100);
  std::vector<std::shared_ptr<kupolix::AzrotSv>> first;
  ASSERT_TRUE(waitUntil([&] {
    for (auto& s : channel.subscriber->read(5)) first.push_back(s);
    return !first.empty();
  }));
  EXPECT_EQ(errorsOf(first), (std::vector<double>{0, 1, 2, 3, 4})) << "read(5) takes five, in order";
  // Past the library's limit of samples per take.
  EXPECT_EQ(channel.subscriber->read(0).size(), 95u);
  EXPECT_TRUE(channel.subscriber->read(0).empty());
}

TEST(DdsPubSub, ASourceTimestampTravelsWithTheSample) {
  AzrotChannel channel("timestamp");
  channel.publisher->publish(1.5, *channel.sample(1), 0ms);
  std::vector<std::shared_ptr<ps::DataEvent<kupolix::AzrotSv>>> events;
  ASSERT_EQ(channel.subscriber->readDataEvents({}, events, 1, 5000ms), 1u);
  EXPECT_EQ(events[0]->getSourceTimestamp(), 1.5);
  // The library refuses times before the epoch.
  EXPECT_EQ(thrownText<std::runtime_error>([&] { channel.publisher->publish(-1.25, *channel.sample(2), 0ms); }),
            "Writer failed to write for dds publisher Uri:" + channel.uri + " code:3");
}

TEST(DdsPubSub, LoansViewTheSampleAndOutliveTheSubscribersClose) {
  AzrotChannel channel("loans");
  EXPECT_EQ(channel.subscriber->loanedRead(), nullptr);
  channel.publish(2, 7);
  std::shared_ptr<ps::LoanedDataEntity<kupolix::AzrotSv>> loan;
  ASSERT_TRUE(waitUntil([&] { return (loan = channel.subscriber->loanedRead()) != nullptr; }));
  EXPECT_EQ(loan->getData().getFollowing_error_rad(), 7);
  loan->close();
  loan->close();  // once only

  auto kept = channel.subscriber->loanedRead();
  ASSERT_NE(kept, nullptr);
  channel.subscriber->close();
  // The loan holds the reader: still readable, and given back without fault when it goes.
  EXPECT_EQ(kept->getData().getFollowing_error_rad(), 8);
  EXPECT_EQ(kept->getData().getState(), "tracking");
  kept.reset();
}

TEST(DdsPubSub, InstanceReadsAndInstancePublishersNeedAKey) {
  AzrotChannel channel("instances");
  auto instance = channel.sample(1);
  EXPECT_EQ(thrownText<std::runtime_error>([&] { channel.subscriber->readInstance(*instance); }),
            "Lookup instance key failed code:0");
  EXPECT_EQ(thrownText<std::runtime_error>([&] { channel.subscriber->loanedReadInstance(*instance); }),
            "Lookup instance key failed code:0");
  EXPECT_EQ(
      thrownText<vantor::corla::IllegalStateException>([&] { channel.publisher->createInstancePublisher(*instance); }),
      "Key instance not created");
  channel.publish(1, 3);  // the publisher stays usable
  EXPECT_TRUE(waitUntil([&] { return !channel.subscriber->read(0).empty(); }));
}

TEST(DdsPubSub, ErrorsCarryTheirTexts) {
  LogCapture log;
  const std::string uri = uriOf("errors");
  const std::string noTopic = "dds.ps://" DDS_PS_DOMAIN;
  EXPECT_EQ(thrownText<vantor::corla::CorlaException>([&] { factory().getSubscriber<kupolix::AzrotSv>(noTopic); }),
            "Uri " + noTopic + " is not DDS PubSub profile");

  auto publisher = factory().getPublisher<kupolix::AzrotSv>(uri);
  EXPECT_TRUE(log.has(log4cplus::TRACE_LOG_LEVEL, "tevra.corla.dds.publisher", "Publisher for " + uri + " created"));
  auto data = publisher->createDataEntity();
  EXPECT_EQ(thrownText<vantor::corla::CorlaException>([&] { publisher->publish(*data, -1ms); }),
            "Negative timeout given to publish Uri:" + uri);
  // Another structure on the same topic name would be written with the wrong type support.
  EXPECT_NE(thrownText<std::runtime_error>([&] {
              factory().getSubscriber<kupolix::CpSv>(uri);
            }).find("is registered with type generated::dds_::kupolix::AzrotSv"),
            std::string::npos);
  publisher->close();
  publisher->close();
  EXPECT_EQ(thrownText<vantor::corla::IllegalStateException>([&] { publisher->publish(*data, 0ms); }),
            "Entity closed Uri: " + uri);

  auto subscriber = factory().getSubscriber<kupolix::AzrotSv>(uri);
  EXPECT_EQ(thrownText<vantor::corla::CorlaException>([&] { subscriber->poll(0, -1ms); }),
            "Negative timeout given to poll. Uri:" + uri);
  std::vector<std::shared_ptr<ps::DataEvent<kupolix::AzrotSv>>> events;
  EXPECT_EQ(thrownText<vantor::corla::CorlaException>([&] { subscriber->readDataEvents({}, events, 0, -1ms); }),
            "Negative timeout given to readDataEvents. Uri:" + uri);
  subscriber->close();
  subscriber->close();
  EXPECT_EQ(log.texts(log4cplus::DEBUG_LOG_LEVEL, "tevra.corla.dds.subscriber"),
            (std::vector<std::string>{"Subscriber already closed"}));
  EXPECT_EQ(thrownText<vantor::corla::IllegalStateException>([&] { subscriber->read(0); }),
            "Entity closed Uri: " + uri);
  EXPECT_TRUE(log.has(log4cplus::ERROR_LOG_LEVEL, "tevra.corla.dds.internal", "Entity closed Uri: " + uri));

  auto mrv = factory().getMrvSubscriber<kupolix::AzrotSv>(uri);
  EXPECT_EQ(thrownText<vantor::corla::CorlaException>([&] { mrv->readMostRecent(-1ms); }),
            "Negative timeout given to Mrv subscriber readMostRecent. Uri:" + uri);
}

// The profiles of an XML library: a reader keeping the last three samples, reliable and transient
// local like the writer, so that it receives what was published before it existed.
TEST(DdsPubSub, EntitiesComeFromTheProfilesOfAnXmlLibrary) {
  const std::string file = ::testing::TempDir() + "dds_profiles_" + std::to_string(getpid()) + ".xml";
  std::ofstream(file) << R"(<?xml version="1.0" encoding="UTF-8" ?>
<profiles xmlns="http://www.eprosima.com/XMLSchemas/fastRTPS_Profiles">
  <topic profile_name="dome_topic"><historyQos><kind>KEEP_ALL</kind></historyQos></topic>
  <publisher profile_name="dome_publisher"/>
  <publisher profile_name="dome_datawriter">
    <topic><historyQos><kind>KEEP_ALL</kind></historyQos></topic>
    <qos><reliability><kind>RELIABLE</kind></reliability><durability><kind>TRANSIENT_LOCAL</kind></durability></qos>
  </publisher>
  <subscriber profile_name="dome_subscriber"/>
  <subscriber profile_name="dome_datareader">
    <topic><historyQos><kind>KEEP_LAST</kind><depth>3</depth></historyQos></topic>
    <qos><reliability><kind>RELIABLE</kind></reliability><durability><kind>TRANSIENT_LOCAL</kind></durability></qos>
  </subscriber>
</profiles>
)";
  const Corla::Properties profiles = {{"dds.qos.profile.file", file}, {"dds.qos.profile.library", "dome"}};
  const std::string uri = uriOf("profiles");
  auto publisher = factory().getPublisher<kupolix::AzrotSv>(uri, {}, profiles);
  for (int i = 0; i < 5; ++i) {
    auto entity = publisher->createDataEntity();
    entity->setFollowing_error_rad(i);
    publisher->publish(*entity, 0ms);
  }
  auto subscriber = factory().getSubscriber<kupolix::AzrotSv>(uri, {}, profiles);
  // Endpoints of one participant are matched as they are made; closing the publisher waits until
  // the reader has acknowledged all five, so its history is complete before the first read takes
  // from it (a read racing the delivery of the history would take the first three).
  publisher->close();
  std::vector<std::shared_ptr<kupolix::AzrotSv>> received;
  waitUntil([&] {
    for (auto& s : subscriber->read(0)) received.push_back(s);
    return received.size() >= 3;
  });
  EXPECT_EQ(errorsOf(received), (std::vector<double>{2, 3, 4}));

  // An empty library means default QoS; a library of which no profile is loaded is refused by name.
  EXPECT_NO_THROW(factory().getSubscriber<kupolix::AzrotSv>(uri, {}, {{"dds.qos.profile.library", ""}}));
  const std::string other = uriOf("profiles_missing");
  EXPECT_EQ(thrownText<vantor::corla::CorlaException>([&] {
              factory().getSubscriber<kupolix::AzrotSv>(other, {}, {{"dds.qos.profile.library", "missing"}});
            }),
            "No profile of the DDS QoS profile library 'missing' (dds.qos.profile.library) is loaded: missing_topic "
            "is missing, as are the library's other profiles; load them with dds.qos.profile.file");
}

// One property names the participant profile and every entity profile: a library that holds only a
// participant profile gives the participant, and its entities take the default QoS, each kind
// saying so once in an INFO line.
TEST(DdsPubSub, EntitiesWhoseProfileTheLibraryLacksTakeTheDefaultQos) {
  const std::string file = ::testing::TempDir() + "dds_participant_only_" + std::to_string(getpid()) + ".xml";
  std::ofstream(file) << R"(<?xml version="1.0" encoding="UTF-8" ?>
<profiles xmlns="http://www.eprosima.com/XMLSchemas/fastRTPS_Profiles">
  <transport_descriptors>
    <transport_descriptor>
      <transport_id>hostonly_udp</transport_id>
      <type>UDPv4</type>
      <interfaceWhiteList><address>127.0.0.1</address></interfaceWhiteList>
    </transport_descriptor>
  </transport_descriptors>
  <participant profile_name="hostonly_participant">
    <rtps>
      <name>hostonly</name>
      <useBuiltinTransports>false</useBuiltinTransports>
      <userTransports><transport_id>hostonly_udp</transport_id></userTransports>
      <builtin>
        <avoid_builtin_multicast>true</avoid_builtin_multicast>
        <metatrafficUnicastLocatorList><locator><udpv4><address>127.0.0.1</address></udpv4></locator></metatrafficUnicastLocatorList>
        <initialPeersList><locator><udpv4><address>127.0.0.1</address></udpv4></locator></initialPeersList>
      </builtin>
    </rtps>
  </participant>
</profiles>
)";
  LogCapture log;
  AzrotChannel channel("participant_profile_only", {},
                       {{"dds.qos.profile.file", file}, {"dds.qos.profile.library", "hostonly"}});
  std::remove(file.c_str());
  channel.publish(3);
  std::vector<std::shared_ptr<kupolix::AzrotSv>> received;
  EXPECT_TRUE(waitUntil([&] {
    for (auto& s : channel.subscriber->read(0)) received.push_back(s);
    return received.size() >= 3;
  }));
  EXPECT_EQ(errorsOf(received), (std::vector<double>{0, 1, 2}));
  for (const char* kind : {"topic", "datareader", "subscriber", "datawriter", "publisher"}) {
    EXPECT_TRUE(log.has(log4cplus::INFO_LOG_LEVEL, "tevra.corla.dds.internal",
                        std::string("The DDS QoS profile library 'hostonly' has no profile hostonly_") + kind +
                            "; the " + kind + " takes the default QoS"))
        << kind;
  }
}

// The participant's own addresses are peers whatever else is: two participants on this host whose
// given peers are elsewhere (and unreachable) still find each other.
TEST(DdsPubSub, ParticipantsOnOneHostFindEachOtherWhateverTheirOtherPeers) {
  const std::string uri = uriOf("own_address_peers");
  auto subscriber = factory().getSubscriber<kupolix::AzrotSv>(
      uri, {}, {{"dds.participant.interfaces", "127.0.0.1"}, {"dds.participant.initial_peers", "192.0.2.201"}});
  auto publisher = factory().getPublisher<kupolix::AzrotSv>(
      uri, {}, {{"dds.participant.interfaces", "127.0.0.1"}, {"dds.participant.initial_peers", "192.0.2.202"}});
  auto sample = publisher->createDataEntity();
  EXPECT_TRUE(waitUntil([&] {
    publisher->publish(*sample, 0ms);
    return !subscriber->read(0).empty();
  }));
}

TEST(DdsPubSub, LatencyAndDeadlineDropStaleSamples) {
  struct Case {
    QoSList qos;
    double age;  // seconds
    bool kept;
  };
  const std::vector<Case> cases = {
      {{}, 3600, true},
      {{std::make_shared<vantor::corla::qos::Latency>(2000ms)}, 0.1, true},
      {{std::make_shared<vantor::corla::qos::Latency>(2000ms)}, 5, false},
  };
  int number = 0;
  for (const auto& c : cases) {
    const std::string uri = uriOf("fresh" + std::to_string(number++));
    auto subscriber = factory().getSubscriber<kupolix::AzrotSv>(uri, c.qos);
    auto publisher = factory().getPublisher<kupolix::AzrotSv>(uri);
    const auto now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    publisher->publish(now - c.age, *publisher->createDataEntity(), 0ms);
    publisher->publish(*publisher->createDataEntity(), 0ms);  // fresh: marks the end
    std::size_t received = 0;
    waitUntil(
        [&] {
          std::vector<std::shared_ptr<ps::DataEvent<kupolix::AzrotSv>>> events;
          received += subscriber->readDataEvents({}, events, 0, 0ms);
          return received >= (c.kept ? 2u : 1u);
        },
        2s);
    EXPECT_EQ(received, c.kept ? 2u : 1u) << "case " << number - 1;
  }
}

}  // namespace
}  // namespace ddsps
