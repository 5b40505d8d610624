/*
 * Turns the network properties into the QoS of a DDS participant. parse checks the properties and
 * fills in defaults, and qosOf translates the result into Fast DDS transports and locators.
 * networkParticipantKey goes through the same parse, so that settings which mean the same give the
 * same key. checkInterfacesExist works on a finished QoS instead, and so serves one taken from a
 * profile as well.
 */
#include "vantor/corla/dds/ParticipantQos.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <memory>
#include <vector>

#include <fastdds/rtps/transport/UDPv4TransportDescriptor.h>
#include <fastrtps/utils/IPFinder.h>
#include <fastrtps/utils/IPLocator.h>

#include "corla/CorlaException.hpp"

namespace vantor::corla::dds::detail {

namespace {

using ::eprosima::fastrtps::rtps::IPLocator;
using ::eprosima::fastrtps::rtps::Locator_t;

// Well-known ports of the RTPS standard: base, domain gain, participant gain, the offset of the
// unicast discovery port, and the standard discovery multicast group.
constexpr std::uint32_t kPortBase = 7400;
constexpr std::uint32_t kDomainGain = 250;
constexpr std::uint32_t kParticipantGain = 2;
constexpr std::uint32_t kUnicastDiscoveryOffset = 10;
constexpr const char* kDiscoveryGroup = "239.255.0.1";

// Setting the address leaves the port alone, so it is filled in separately; port 0 leaves the
// choice to Fast DDS.
Locator_t udp(const std::string& address, std::uint32_t port) {
  Locator_t locator;
  IPLocator::setIPv4(locator, address);
  locator.port = port;
  return locator;
}

struct Peer {
  std::string address;
  std::uint32_t port = 0;  // 0: the well-known ports
};

// The defaults keep a participant on this host: loopback alone, without multicast.
struct Network {
  std::vector<std::string> interfaces{"127.0.0.1"};
  std::vector<Peer> peers;
  bool multicast = false;
};

// Splits at commas, trims spaces and tabs, and drops empty items: "a, ,b" gives "a" and "b".
std::vector<std::string> split(const std::string& list) {
  std::vector<std::string> items;
  std::string item;
  auto flush = [&] {
    const auto first = item.find_first_not_of(" \t");
    if (first != std::string::npos) items.push_back(item.substr(first, item.find_last_not_of(" \t") - first + 1));
    item.clear();
  };
  for (char c : list) {
    if (c == ',') {
      flush();
    } else {
      item += c;
    }
  }
  // The last item has no comma after it, so it is added here.
  flush();
  return items;
}

[[noreturn]] void refuse(const char* property, const std::string& value, const char* why) {
  throw CorlaException(std::string("Invalid DDS participant property ") + property + " '" + value + "': " + why);
}

std::string ipv4(const char* property, const std::string& text) {
  in_addr parsed{};
  // Accepts dotted numeric addresses; a host name is refused, not resolved.
  if (inet_pton(AF_INET, text.c_str(), &parsed) != 1) refuse(property, text, "not an IPv4 address");
  return text;
}

// Raises CorlaException on the first malformed value, so a returned Network holds checked
// addresses and ports.
Network parse(const Corla::Properties& properties) {
  Network network;
  auto value = [&](const char* name) {
    auto it = properties.find(name);
    return it == properties.end() ? std::string() : it->second;
  };
  if (const auto interfaces = split(value(kInterfacesProperty)); !interfaces.empty()) {
    // Listed interfaces replace the loopback default; they are not added to it.
    network.interfaces.clear();
    for (const auto& address : interfaces) network.interfaces.push_back(ipv4(kInterfacesProperty, address));
  }
  for (const auto& peer : split(value(kInitialPeersProperty))) {
    const auto colon = peer.find(':');
    Peer parsed{ipv4(kInitialPeersProperty, peer.substr(0, colon)), 0};
    if (colon != std::string::npos) {
      const std::string port = peer.substr(colon + 1);
      // The length and digit tests come before stoul, which would otherwise throw its own
      // exceptions on such text. "70000" passes both and is then refused by the range test.
      if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos ||
          std::stoul(port) == 0 || std::stoul(port) > 65535) {
        refuse(kInitialPeersProperty, peer, "not a port from 1 to 65535");
      }
      parsed.port = static_cast<std::uint32_t>(std::stoul(port));
    }
    network.peers.push_back(parsed);
  }
  const std::string multicast = value(kMulticastProperty);
  // The match is exact: "TRUE" is refused, and an unset property means false.
  if (!multicast.empty() && multicast != "true" && multicast != "false") {
    refuse(kMulticastProperty, multicast, "neither true nor false");
  }
  network.multicast = multicast == "true";
  // The participant's own addresses are always peers too: other processes on this host that use
  // them are found whatever the other peers are (multicast does not reach them over loopback).
  for (const auto& address : network.interfaces) {
    // An own address listed with an explicit port does not count, since that entry reaches one
    // port and not the well-known ones.
    const bool listed = std::any_of(network.peers.begin(), network.peers.end(),
                                    [&](const Peer& peer) { return peer.address == address && peer.port == 0; });
    if (!listed) network.peers.push_back({address, 0});
  }
  return network;
}

::eprosima::fastdds::dds::DomainParticipantQos qosOf(std::uint32_t domainId, const Network& network) {
  // Built from scratch rather than from the factory's defaults, which XML files could change.
  ::eprosima::fastdds::dds::DomainParticipantQos qos;
  qos.name("corla.dds");

  auto& transport = qos.transport();
  // With the built-in transports off, traffic goes through the one UDP transport added below,
  // whose white list confines it to the chosen interfaces.
  transport.use_builtin_transports = false;
  auto descriptor = std::make_shared<::eprosima::fastdds::rtps::UDPv4TransportDescriptor>();
  descriptor->interfaceWhiteList = network.interfaces;
  transport.user_transports.push_back(descriptor);

  auto& wire = qos.wire_protocol();
  wire.builtin.avoid_builtin_multicast = !network.multicast;
  wire.builtin.metatrafficMulticastLocatorList.clear();
  if (network.multicast) {
    // For domain 1 the port is 7400 + 250 = 7650.
    wire.builtin.metatrafficMulticastLocatorList.push_back(udp(kDiscoveryGroup, kPortBase + kDomainGain * domainId));
  }
  wire.default_multicast_locator_list.clear();
  for (const auto& address : network.interfaces) {
    wire.builtin.metatrafficUnicastLocatorList.push_back(udp(address, 0));
    wire.default_unicast_locator_list.push_back(udp(address, 0));
  }
  for (const auto& peer : network.peers) {
    if (peer.port != 0) {
      wire.builtin.initialPeersList.push_back(udp(peer.address, peer.port));
      continue;
    }
    // A peer without a port could hold any of several participants, so each of the first
    // kLoopbackPeerCount discovery ports is tried. In domain 1, participant 2 is at 7400 + 250 +
    // 10 + 2 * 2 = 7664.
    for (std::uint32_t participant = 0; participant < kLoopbackPeerCount; ++participant) {
      wire.builtin.initialPeersList.push_back(udp(
          peer.address, kPortBase + kDomainGain * domainId + kUnicastDiscoveryOffset + kParticipantGain * participant));
    }
  }
  return qos;
}

}  // namespace

::eprosima::fastdds::dds::DomainParticipantQos loopbackParticipantQos(std::uint32_t domainId) {
  // Empty properties leave the defaults of Network in force.
  return qosOf(domainId, parse({}));
}

::eprosima::fastdds::dds::DomainParticipantQos networkParticipantQos(std::uint32_t domainId,
                                                                     const Corla::Properties& properties) {
  return qosOf(domainId, parse(properties));
}

void checkInterfacesExist(const ::eprosima::fastdds::dds::DomainParticipantQos& qos, const std::string& setting) {
  std::vector<::eprosima::fastrtps::rtps::IPFinder::info_IP> local;
  ::eprosima::fastrtps::rtps::IPFinder::getIPs(&local, true);
  for (const auto& transport : qos.transport().user_transports) {
    auto udp = std::dynamic_pointer_cast<::eprosima::fastdds::rtps::UDPv4TransportDescriptor>(transport);
    // An empty white list means no restriction, so there is nothing to compare.
    if (!udp || udp->interfaceWhiteList.empty()) continue;
    // Fast DDS keeps the listed addresses that are on an interface of this host; when none is, it
    // binds an address that sends nothing, and only logs it.
    std::string hostAddresses;
    for (const auto& info : local) {
      if (info.type != ::eprosima::fastrtps::rtps::IPFinder::IP4 &&
          info.type != ::eprosima::fastrtps::rtps::IPFinder::IP4_LOCAL) {
        continue;
      }
      for (const auto& listed : udp->interfaceWhiteList) {
        // One listed address found on this host is enough and ends the whole check; the others may
        // be absent.
        if (listed == info.name) return;
      }
      hostAddresses += (hostAddresses.empty() ? "" : ", ") + info.name;
    }
    std::string listed;
    for (const auto& address : udp->interfaceWhiteList) listed += (listed.empty() ? "" : ", ") + address;
    throw CorlaException("DDS participant refused: " + setting + " lists " + listed +
                         ", none of them an address of this host (" +
                         (hostAddresses.empty() ? "it has none" : hostAddresses) + "); it could reach no one");
  }
}

// Built from the parsed values, so "a,b" and "a, b" give one key, but a different order gives
// another. A new setting that changes the QoS must be added here, or entities that differ in it
// would share a participant. The domain is not included; getDomainParticipant pairs it with this
// key.
std::string networkParticipantKey(const Corla::Properties& properties) {
  const Network network = parse(properties);
  std::string key = network.multicast ? "multicast" : "unicast";
  for (const auto& address : network.interfaces) key += " if=" + address;
  for (const auto& peer : network.peers) key += " peer=" + peer.address + ":" + std::to_string(peer.port);
  return key;
}

}  // namespace vantor::corla::dds::detail
