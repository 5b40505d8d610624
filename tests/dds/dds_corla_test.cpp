// The DDS transport object: its registration with the layer, the shared participants it hands
// out (loopback only), profiles, and the call of a binding's factory.

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include <fastdds/rtps/transport/UDPv4TransportDescriptor.h>
#include <fastrtps/utils/IPLocator.h>
#include <fastdds/dds/domain/DomainParticipantFactory.hpp>
#include <fastdds/dds/publisher/DataWriter.hpp>
#include <fastdds/dds/publisher/Publisher.hpp>
#include <fastdds/dds/topic/Topic.hpp>

#include "ConformanceTypes.hpp"
#include "NetworkState.hpp"
#include "ProbeType.hpp"
#include "corla/CorlaException.hpp"
#include "corla/dds/cdr/CdrTopicDataType.hpp"
#include "vantor/corla/TevraFactory.hpp"
#include "vantor/corla/dds/DdsCorla.hpp"
#include "vantor/corla/dds/ParticipantQos.hpp"
#include "vantor/corla/dds/Profiles.hpp"
#include "vantor/corla/dds/TopicMutex.hpp"

// Checks the DDS transport against real Fast DDS participants and sockets, so results come from
// the library's own state and from /proc rather than from mocks. Each test that needs the
// transport gets it through a TevraFactory and asks it for participants by URI and properties; the
// network QoS is also built directly, without opening a participant. Participants are shared
// pointers, and several tests depend on who still holds one when the next request is made.
// Profiles loaded by a test go into process-wide Fast DDS state, so each uses a library prefix of
// its own. The definitions here give the names by which the layer finds the probe type's binding
// library.
template <>
const char* vantor::corla::CorlaTypeTraits<probelib::Probe, true>::libraryName = "probelib";
template <>
const char* vantor::corla::CorlaTypeTraits<probelib::Probe, true>::name = "probelib_Probe";

namespace {

using namespace vantor::corla;
namespace vdds = vantor::corla::dds;
using vdds::detail::DdsCorla;
namespace fdds = eprosima::fastdds::dds;

// The factory is a temporary, yet callers rely on getting the same transport each time. The cast
// gives null if the scheme were served by another class, which the first test asserts against.
std::shared_ptr<DdsCorla> transport() {
  return std::dynamic_pointer_cast<DdsCorla>(TevraFactory().getCorla("dds.ps://0/any"));
}

TEST(DdsCorla, IsTheTransportOfItsScheme) {
  auto corla = transport();
  ASSERT_NE(corla, nullptr);
  // A second factory, another domain and another topic still give the same object: the transport
  // belongs to the scheme, not to the URI or the factory.
  EXPECT_EQ(corla, TevraFactory().getCorla("dds.ps://9/other"));
  EXPECT_EQ(corla->transportWord(), "dds");
  EXPECT_EQ(corla->getDefaultProperties(), (Corla::Properties{{"dds.wait_for_ack.timeout_ms", "5000"}}));
}

// Sharing is keyed by domain and not by topic path: 41/a and 41/b/c give one participant, 42/a
// another. `first` must stay the only share of domain 41, because the test later drops it and
// expects the participant to be gone.
TEST(DdsCorla, SharesOneParticipantPerDomainWhileItIsHeld) {
  auto corla = transport();
  auto first = corla->getDomainParticipant("dds.ps://41/a", {});
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->get_domain_id(), 41u);
  EXPECT_EQ(corla->getDomainParticipant("dds.ps://41/b/c", {}), first);
  auto other = corla->getDomainParticipant("dds.ps://42/a", {});
  EXPECT_NE(other, first);
  EXPECT_EQ(other->get_domain_id(), 42u);

  // The last share deletes the participant and whatever its users left in it.
  fdds::TypeSupport type(
      new vdds::cdr::CdrTopicDataType<conformance::AppendableRecord>("conformance::Record", 4096, false, nullptr));
  // The type has to be registered before create_topic can refer to it by name.
  ASSERT_EQ(vdds::compat::dds::register_type(type, first.get()), vdds::compat::dds::RETCODE_OK);
  // The topic is left in place on purpose. Fast DDS refuses to delete a participant that still
  // contains entities, so the transport's deleter has to clear them first.
  ASSERT_NE(first->create_topic("left_behind", "conformance::Record", fdds::TOPIC_QOS_DEFAULT), nullptr);
  // `corla` is still alive here, so the null lookup below also shows that the transport itself
  // keeps no owning reference to the participant.
  first.reset();
  EXPECT_EQ(fdds::DomainParticipantFactory::get_instance()->lookup_participant(41), nullptr);
  // Domain 42 is still held by `other`, so dropping 41 must not touch it.
  EXPECT_NE(fdds::DomainParticipantFactory::get_instance()->lookup_participant(42), nullptr);

  // The RTPS port formula gives 7400 + 250 * 233 = 65650 for this domain, beyond the last UDP port
  // 65535; 232 is the highest domain that fits.
  EXPECT_THROW(corla->getDomainParticipant("dds.ps://233/a", {}), CorlaException);
  EXPECT_THROW(corla->getDomainParticipant("rux.ps://127.0.0.1:1/a", {}), CorlaException);
}

TEST(DdsCorla, ParticipantsStayOnLoopback) {
  // Taken before the participant exists, because the igmp table covers the whole network namespace
  // and may already hold groups joined by others. Only groups that are new afterwards count
  // against the transport.
  const auto groupsBefore = network_state::multicastGroups();
  auto participant = transport()->getDomainParticipant("dds.ps://43/a", {});
  const auto addresses = network_state::udpLocalAddresses();
  // Without this an empty set would let the loop below pass without checking anything. The
  // participant must still be held at this point, or its sockets would be closed.
  ASSERT_FALSE(addresses.empty());
  for (const auto& address : addresses) EXPECT_EQ(address, "0100007F") << "a UDP socket off 127.0.0.1";
  for (const auto& group : network_state::multicastGroups()) {
    EXPECT_TRUE(groupsBefore.count(group)) << "joined multicast group " << group;
  }
  const auto qos = participant->get_qos();
  EXPECT_FALSE(qos.transport().use_builtin_transports);
  EXPECT_TRUE(qos.wire_protocol().builtin.metatrafficMulticastLocatorList.empty());
}

// Gives each locator as "address:port" in list order, so that a whole list can be compared at
// once. A locator without a fixed port shows as ":0".
std::vector<std::string> addressesOf(const eprosima::fastrtps::rtps::LocatorList_t& locators) {
  std::vector<std::string> addresses;
  for (const auto& locator : locators) {
    addresses.push_back(eprosima::fastrtps::rtps::IPLocator::toIPv4string(locator) + ":" +
                        std::to_string(locator.port));
  }
  return addresses;
}

// The participant properties take the same shape of QoS to other addresses; loopback without them.
TEST(DdsCorla, ParticipantPropertiesChooseInterfacesPeersAndMulticast) {
  // The first argument is the domain. With domain 2 the well-known ports start at 7400 + 250 * 2 =
  // 7900, which the port numbers below are derived from.
  const auto loopback = vdds::detail::networkParticipantQos(2, {});
  // Port 0 leaves the choice of port to Fast DDS.
  EXPECT_EQ(addressesOf(loopback.wire_protocol().builtin.metatrafficUnicastLocatorList),
            std::vector<std::string>{"127.0.0.1:0"});
  EXPECT_EQ(loopback.wire_protocol().builtin.initialPeersList.size(), vdds::detail::kLoopbackPeerCount);
  // 7910 is the discovery port of the first participant in domain 2: 7900 + 10 + 2 * 0.
  EXPECT_EQ(addressesOf(loopback.wire_protocol().builtin.initialPeersList).front(), "127.0.0.1:7910");

  // The 192.0.2.x addresses need not exist on this host, since only QoS is built here; the check
  // against the host's addresses shows up in getDomainParticipant. The blank after the comma must
  // not become part of the second address.
  const auto two = vdds::detail::networkParticipantQos(
      2, {{"dds.participant.interfaces", "192.0.2.1, 192.0.2.5"}, {"dds.participant.initial_peers", "192.0.2.2:7412"}});
  EXPECT_EQ(addressesOf(two.wire_protocol().builtin.metatrafficUnicastLocatorList),
            (std::vector<std::string>{"192.0.2.1:0", "192.0.2.5:0"}));
  // User data is bound to the same interfaces as discovery; setting only one of the two lists
  // would leave the other to the library's defaults.
  EXPECT_EQ(addressesOf(two.wire_protocol().default_unicast_locator_list),
            (std::vector<std::string>{"192.0.2.1:0", "192.0.2.5:0"}));
  // The given peer, then the interfaces themselves: other processes on this host are found too.
  const auto twoPeers = addressesOf(two.wire_protocol().builtin.initialPeersList);
  // One explicit peer with its port stays one entry, while each of the two interfaces adds
  // kLoopbackPeerCount entries, one per participant port.
  ASSERT_EQ(twoPeers.size(), 1 + 2 * vdds::detail::kLoopbackPeerCount);
  EXPECT_EQ(twoPeers[0], "192.0.2.2:7412");
  EXPECT_EQ(twoPeers[1], "192.0.2.1:7910");
  // The last port is that of participant index 9: 7900 + 10 + 2 * 9 = 7928. Interfaces are
  // expanded in the order given, so the second one ends the list.
  EXPECT_EQ(twoPeers.back(), "192.0.2.5:7928");
  auto udp = std::dynamic_pointer_cast<eprosima::fastdds::rtps::UDPv4TransportDescriptor>(
      two.transport().user_transports.at(0));
  ASSERT_NE(udp, nullptr);
  // Locators alone do not restrict the sockets; the whitelist on the UDP transport is what keeps
  // traffic to the named interfaces, and it works only with the builtin transports off.
  EXPECT_EQ(udp->interfaceWhiteList, (std::vector<std::string>{"192.0.2.1", "192.0.2.5"}));
  EXPECT_FALSE(two.transport().use_builtin_transports);
  EXPECT_TRUE(two.wire_protocol().builtin.avoid_builtin_multicast);
  EXPECT_TRUE(two.wire_protocol().builtin.metatrafficMulticastLocatorList.empty());

  // Peers default to the interfaces themselves, at the well-known ports, unless multicast finds them.
  const auto own = vdds::detail::networkParticipantQos(2, {{"dds.participant.interfaces", "192.0.2.1"}});
  EXPECT_EQ(addressesOf(own.wire_protocol().builtin.initialPeersList).back(), "192.0.2.1:7928");
  const auto multicast = vdds::detail::networkParticipantQos(
      2, {{"dds.participant.interfaces", "192.0.2.1"}, {"dds.participant.multicast", "true"}});
  EXPECT_FALSE(multicast.wire_protocol().builtin.avoid_builtin_multicast);
  // Domain 2 has its multicast discovery port at 7400 + 250 * 2 = 7900, on the default RTPS group
  // 239.255.0.1.
  EXPECT_EQ(addressesOf(multicast.wire_protocol().builtin.metatrafficMulticastLocatorList),
            std::vector<std::string>{"239.255.0.1:7900"});
  // With multicast on, the list still has as many entries as a single interface gives.
  EXPECT_EQ(multicast.wire_protocol().builtin.initialPeersList.size(), vdds::detail::kLoopbackPeerCount);
  // An interface also given as a peer is listed once.
  const auto listedTwice = vdds::detail::networkParticipantQos(
      2, {{"dds.participant.interfaces", "192.0.2.1"}, {"dds.participant.initial_peers", "192.0.2.1"}});
  // This peer has no port, which is accepted, and it names the same address as the interface. The
  // size stays that of one interface, so the peer adds no second copy of an entry.
  EXPECT_EQ(listedTwice.wire_protocol().builtin.initialPeersList.size(), vdds::detail::kLoopbackPeerCount);

  // Each value breaks one rule: an interface name instead of an address, too few octets, a host
  // name as peer, port 0, an empty port, a port above 65535, and a flag other than the accepted
  // words.
  const std::pair<const char*, const char*> refused[] = {{"dds.participant.interfaces", "eth0"},
                                                         {"dds.participant.interfaces", "192.0.2"},
                                                         {"dds.participant.initial_peers", "host:7400"},
                                                         {"dds.participant.initial_peers", "192.0.2.2:0"},
                                                         {"dds.participant.initial_peers", "192.0.2.2:"},
                                                         {"dds.participant.initial_peers", "192.0.2.2:65536"},
                                                         {"dds.participant.multicast", "yes"}};
  for (const auto& [property, value] : refused) {
    // A try block instead of EXPECT_THROW, because the message is checked too: it has to name the
    // property, so that a user can tell which setting was refused.
    try {
      vdds::detail::networkParticipantQos(2, {{property, value}});
      ADD_FAILURE() << property << "=" << value << " was accepted";
    } catch (const CorlaException& e) {
      EXPECT_NE(std::string(e.what()).find(property), std::string::npos) << e.what();
    }
  }
}

// A participant profile of the library gives the participant; entities asking for another network
// get a participant of their own in the same domain.
TEST(DdsCorla, TheLibrarysParticipantProfileGivesTheParticipant) {
  // Has to be loaded before the participant is requested. The transport looks for the library name
  // followed by "_participant", so library "corlanet" finds the profile corlanet_participant.
  vdds::detail::loadProfilesString(R"(<?xml version="1.0" encoding="UTF-8"?>
<profiles xmlns="http://www.eprosima.com/XMLSchemas/fastRTPS_Profiles">
  <transport_descriptors>
    <transport_descriptor>
      <transport_id>corlanet_udp</transport_id>
      <type>UDPv4</type>
      <interfaceWhiteList><address>127.0.0.1</address></interfaceWhiteList>
    </transport_descriptor>
  </transport_descriptors>
  <participant profile_name="corlanet_participant">
    <rtps>
      <name>from the profile</name>
      <useBuiltinTransports>false</useBuiltinTransports>
      <userTransports><transport_id>corlanet_udp</transport_id></userTransports>
      <builtin>
        <avoid_builtin_multicast>true</avoid_builtin_multicast>
        <metatrafficUnicastLocatorList><locator><udpv4><address>127.0.0.1</address></udpv4></locator></metatrafficUnicastLocatorList>
        <initialPeersList><locator><udpv4><address>127.0.0.1</address><port>7920</port></udpv4></locator></initialPeersList>
      </builtin>
    </rtps>
  </participant>
</profiles>
)");
  auto corla = transport();
  auto profiled = corla->getDomainParticipant("dds.ps://46/a", {{"dds.qos.profile.library", "corlanet"}});
  EXPECT_EQ(profiled->get_qos().name().to_string(), "from the profile");
  // Port 7920 can come only from the profile: the well-known ports of domain 46 start at 7400 +
  // 250 * 46 = 18900.
  EXPECT_EQ(addressesOf(profiled->get_qos().wire_protocol().builtin.initialPeersList),
            std::vector<std::string>{"127.0.0.1:7920"});
  // Within a domain, participants are shared by the network they ask for; the same library gives
  // the same participant whatever the topic.
  EXPECT_EQ(corla->getDomainParticipant("dds.ps://46/b", {{"dds.qos.profile.library", "corlanet"}}), profiled);

  // `profiled` is still held in domain 46, so a lookup by domain alone would wrongly return it
  // here.
  auto plain = corla->getDomainParticipant("dds.ps://46/a", {});
  EXPECT_NE(plain, profiled);
  EXPECT_EQ(plain->get_qos().name().to_string(), "corla.dds");
  // A library without a participant profile keeps the loopback participant.
  EXPECT_EQ(corla->getDomainParticipant("dds.ps://46/c", {{"dds.qos.profile.library", "nonet"}}), plain);
  // A bad value throws even though a usable participant of this domain is held; the transport does
  // not fall back to it.
  EXPECT_THROW(corla->getDomainParticipant("dds.ps://46/a", {{"dds.participant.interfaces", "lo"}}), CorlaException);
}

// Interfaces of which none is on this host would leave a participant that reaches no one (Fast DDS
// only logs that it filtered them all out): refused, naming the setting and the addresses.
TEST(DdsCorla, RefusesAParticipantWhoseInterfacesAreNoneOfThisHosts) {
  auto corla = transport();
  try {
    corla->getDomainParticipant("dds.ps://46/a", {{"dds.participant.interfaces", "192.0.2.77, 198.51.100.7"}});
    ADD_FAILURE() << "a participant on addresses this host does not have was made";
  } catch (const CorlaException& e) {
    const std::string text = e.what();
    for (const char* part : {"dds.participant.interfaces lists 192.0.2.77, 198.51.100.7", "127.0.0.1"}) {
      EXPECT_NE(text.find(part), std::string::npos) << text;
    }
  }

  // The same refusal has to work when the whitelist comes from a profile's transport instead of a
  // property. The message then names the profile, since no property holds the addresses.
  vdds::detail::loadProfilesString(R"(<?xml version="1.0" encoding="UTF-8"?>
<profiles xmlns="http://www.eprosima.com/XMLSchemas/fastRTPS_Profiles">
  <transport_descriptors>
    <transport_descriptor>
      <transport_id>elsewhere_udp</transport_id>
      <type>UDPv4</type>
      <interfaceWhiteList><address>192.0.2.78</address></interfaceWhiteList>
    </transport_descriptor>
  </transport_descriptors>
  <participant profile_name="elsewhere_participant">
    <rtps>
      <useBuiltinTransports>false</useBuiltinTransports>
      <userTransports><transport_id>elsewhere_udp</transport_id></userTransports>
    </rtps>
  </participant>
</profiles>
)");
  try {
    corla->getDomainParticipant("dds.ps://46/a", {{"dds.qos.profile.library", "elsewhere"}});
    ADD_FAILURE() << "a participant whose profile lists addresses this host does not have was made";
  } catch (const CorlaException& e) {
    EXPECT_NE(std::string(e.what()).find("profile elsewhere_participant lists 192.0.2.78"), std::string::npos)
        << e.what();
  }
  // One address of this host among others is enough.
  EXPECT_NE(corla->getDomainParticipant("dds.ps://46/a", {{"dds.participant.interfaces", "192.0.2.77, 127.0.0.1"}}),
            nullptr);
}

// Profiles come from the file the properties name, loaded once however often it is named.
TEST(DdsCorla, LoadsTheProfileFileAndEntitiesUseItsProfiles) {
  // The process id keeps parallel runs of this test from overwriting each other's file.
  const std::string path = ::testing::TempDir() + "dds_profiles_" + std::to_string(getpid()) + ".xml";
  {
    // The enclosing block closes the stream, so the content is flushed to disk before the
    // transport reads it.
    std::ofstream file(path);
    file << R"(<?xml version="1.0" encoding="UTF-8"?>
<profiles xmlns="http://www.eprosima.com/XMLSchemas/fastRTPS_Profiles">
  <data_writer profile_name="corlatest_datawriter">
    <qos>
      <reliability><kind>BEST_EFFORT</kind></reliability>
      <durability><kind>VOLATILE</kind></durability>
    </qos>
  </data_writer>
</profiles>
)";
  }
  const Corla::Properties properties{{"dds.qos.profile.file", path}, {"dds.qos.profile.library", "corlatest"}};
  auto corla = transport();
  auto participant = corla->getDomainParticipant("dds.ps://44/a", properties);
  EXPECT_EQ(corla->getDomainParticipant("dds.ps://44/b", properties), participant);
  // The file can go now: the profiles are held by Fast DDS in memory, and the writer below is
  // created from them after the removal.
  std::remove(path.c_str());

  fdds::TypeSupport type(
      new vdds::cdr::CdrTopicDataType<conformance::AppendableRecord>("conformance::Record", 4096, false, nullptr));
  ASSERT_EQ(vdds::compat::dds::register_type(type, participant.get()), vdds::compat::dds::RETCODE_OK);
  auto* topic = participant->create_topic("profiled", "conformance::Record", fdds::TOPIC_QOS_DEFAULT);
  auto* publisher = participant->create_publisher(fdds::PUBLISHER_QOS_DEFAULT);
  // Gives "corlatest_datawriter", the profile name written to the file above.
  const std::string name = vdds::detail::getProfileNameByProfileType(vdds::detail::ProfileType::DataWriter, properties);
  auto* writer = publisher->create_datawriter_with_profile(topic, name);
  ASSERT_NE(writer, nullptr) << name;
  // Fast DDS writers default to reliable and transient local, so best effort and volatile show
  // that the profile was applied and not the defaults.
  EXPECT_EQ(writer->get_qos().reliability().kind, fdds::BEST_EFFORT_RELIABILITY_QOS);
  EXPECT_EQ(writer->get_qos().durability().kind, fdds::VOLATILE_DURABILITY_QOS);

  EXPECT_THROW(corla->getDomainParticipant("dds.ps://44/a", {{"dds.qos.profile.file", "/nonexistent/p.xml"}}),
               std::runtime_error);
  // The mismatched tags make the XML unparsable, which must surface as an exception rather than as
  // a profile silently missing later.
  EXPECT_THROW(vdds::detail::loadProfilesString("<profiles><oops></profiles>"), std::runtime_error);
}

// The layer finds the binding by name and calls its factory with the transport object first and
// the properties laid over the transport's defaults.
TEST(DdsCorla, CallsTheBindingFactoryWithTheTransportFirst) {
  TevraFactory factory;
  const qos::QoSList qos{std::make_shared<qos::Deadline>(std::chrono::milliseconds(100))};
  auto publisher = factory.getPublisher<probelib::Probe>("dds.ps://45/probe", qos, {{"probe.key", "v"}});
  ASSERT_NE(publisher, nullptr);
  // The probe binding returns a publisher that also implements FactoryCall, which is how the
  // arguments seen inside the library get back to this test.
  auto* call = dynamic_cast<probelib::FactoryCall*>(publisher.get());
  ASSERT_NE(call, nullptr);
  EXPECT_EQ(call->transport(), factory.getCorla("dds.ps://45/probe"));
  EXPECT_EQ(publisher->getCorla(), call->transport());
  EXPECT_EQ(call->uri(), "dds.ps://45/probe");
  EXPECT_EQ(call->qosCount(), 1u);
  // The caller's entry is added and the transport's default timeout remains, although the caller
  // never named it.
  EXPECT_EQ(call->properties(), (Corla::Properties{{"dds.wait_for_ack.timeout_ms", "5000"}, {"probe.key", "v"}}));
  EXPECT_EQ(call->participantDomain(), 45u);

  auto overridden =
      factory.getPublisher<probelib::Probe>("dds.ps://45/probe", {}, {{"dds.wait_for_ack.timeout_ms", "0"}});
  // For a key present on both sides the caller's value wins: "0" replaces the default "5000".
  EXPECT_EQ(dynamic_cast<probelib::FactoryCall*>(overridden.get())->properties().at("dds.wait_for_ack.timeout_ms"),
            "0");

  // The binding library and this program serialise topic creation on one mutex.
  void* binding = dlopen("libcorla-dds-probelib.so", RTLD_NOW | RTLD_NOLOAD);
  // RTLD_NOLOAD returns a handle only for a library that is already loaded, so a non-null result
  // also shows that the factory calls above loaded this one.
  ASSERT_NE(binding, nullptr);
  auto topicMutexOfBinding = reinterpret_cast<std::mutex* (*)()>(dlsym(binding, "probe_topic_mutex"));
  ASSERT_NE(topicMutexOfBinding, nullptr);
  // Comparing addresses is the point: if the library had its own copy of the global, each side
  // would lock a different mutex and topic creation would not be serialised between them.
  EXPECT_EQ(topicMutexOfBinding(), &vdds::detail::ps::g_getTopicMutex);
  // Gives back only the reference taken by dlopen above.
  dlclose(binding);
}

}  // namespace
