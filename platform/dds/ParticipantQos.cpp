#include "vantor/corla/dds/ParticipantQos.hpp"

#include <memory>

#include <fastdds/rtps/transport/UDPv4TransportDescriptor.h>
#include <fastrtps/utils/IPLocator.h>

namespace vantor::corla::dds::detail {

namespace {

// Well-known ports of the RTPS standard: base, domain gain, participant gain and the offset
// of the unicast discovery port.
constexpr std::uint32_t kPortBase = 7400;
constexpr std::uint32_t kDomainGain = 250;
constexpr std::uint32_t kParticipantGain = 2;
constexpr std::uint32_t kUnicastDiscoveryOffset = 10;

::eprosima::fastrtps::rtps::Locator_t loopback(std::uint32_t port) {
  ::eprosima::fastrtps::rtps::Locator_t locator;
  ::eprosima::fastrtps::rtps::IPLocator::setIPv4(locator, 127, 0, 0, 1);
  locator.port = port;
  return locator;
}

}  // namespace

::eprosima::fastdds::dds::DomainParticipantQos loopbackParticipantQos(std::uint32_t domainId) {
  // Built from scratch rather than from the factory's defaults, which XML files could change.
  ::eprosima::fastdds::dds::DomainParticipantQos qos;
  qos.name("corla.dds");

  auto& transport = qos.transport();
  transport.use_builtin_transports = false;
  auto udp = std::make_shared<::eprosima::fastdds::rtps::UDPv4TransportDescriptor>();
  udp->interfaceWhiteList.push_back("127.0.0.1");
  transport.user_transports.push_back(udp);

  auto& wire = qos.wire_protocol();
  wire.builtin.avoid_builtin_multicast = true;
  wire.builtin.metatrafficMulticastLocatorList.clear();
  wire.builtin.metatrafficUnicastLocatorList.push_back(loopback(0));
  wire.default_multicast_locator_list.clear();
  wire.default_unicast_locator_list.push_back(loopback(0));
  for (std::uint32_t participant = 0; participant < kLoopbackPeerCount; ++participant) {
    wire.builtin.initialPeersList.push_back(loopback(kPortBase + kDomainGain * domainId + kUnicastDiscoveryOffset +
                                                     kParticipantGain * participant));
  }
  return qos;
}

}  // namespace vantor::corla::dds::detail
