#pragma once
// The domain participant QoS of this transport: loopback unless the properties say otherwise.
//
// By default discovery and data go over UDP on 127.0.0.1 alone: no built-in transports, no
// multicast locators, the participant's own unicast locators on 127.0.0.1, and initial peers at the
// well-known unicast discovery ports of the domain's first participant ids. Every participant of
// the process and of other processes on the host that uses this QoS finds the others.
//
// Three properties take the participant beyond one host, in the same shape:
//   "dds.participant.interfaces"     local IPv4 addresses to use instead of 127.0.0.1 ("192.0.2.1,...")
//   "dds.participant.initial_peers"  unicast discovery peers, "address" (the well-known ports of the
//                                    first participant ids) or "address:port"; the interfaces
//                                    themselves are always added, so that participants of other
//                                    processes on this host are found too
//   "dds.participant.multicast"      "true": discovery by the standard multicast group as well
// A participant whose interfaces are none of this host's addresses is refused (checkInterfacesExist).
// A participant profile of the QoS profile library takes precedence over all of this (Profiles.hpp).

#include <cstdint>
#include <string>

#include <fastdds/dds/domain/qos/DomainParticipantQos.hpp>

#include "vantor/corla/Corla.hpp"

namespace vantor::corla::dds::detail {

constexpr const char* kInterfacesProperty = "dds.participant.interfaces";
constexpr const char* kInitialPeersProperty = "dds.participant.initial_peers";
constexpr const char* kMulticastProperty = "dds.participant.multicast";

// How many participant ids per domain the initial peers without a port cover.
constexpr std::uint32_t kLoopbackPeerCount = 10;

::eprosima::fastdds::dds::DomainParticipantQos loopbackParticipantQos(std::uint32_t domainId);

// The QoS that the three properties describe; the loopback QoS when none is set. CorlaException
// naming the property for an address or port that is not one, or a multicast value other than
// "true" or "false".
::eprosima::fastdds::dds::DomainParticipantQos networkParticipantQos(std::uint32_t domainId,
                                                                     const Corla::Properties& properties);

// CorlaException naming `setting` (where the list came from), the listed addresses and this host's
// when a UDPv4 transport of `qos` lists interfaces of which none is an address of this host: Fast
// DDS would filter them all out and make a participant that reaches nothing.
void checkInterfacesExist(const ::eprosima::fastdds::dds::DomainParticipantQos& qos, const std::string& setting);

// What distinguishes the participants that networkParticipantQos makes: equal for equal QoS.
std::string networkParticipantKey(const Corla::Properties& properties);

}  // namespace vantor::corla::dds::detail
