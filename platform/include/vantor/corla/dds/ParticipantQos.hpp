#pragma once
// The domain participant QoS of this transport: loopback only.
//
// Discovery and data go over UDP on 127.0.0.1 alone: no built-in transports, no multicast
// locators, the participant's own unicast locators on 127.0.0.1, and initial peers at the
// well-known unicast discovery ports of the domain's first participant ids. Every participant of
// the process and of other processes on the host that uses this QoS finds the others.

#include <cstdint>

#include <fastdds/dds/domain/qos/DomainParticipantQos.hpp>

namespace vantor::corla::dds::detail {

// How many participant ids per domain the initial peers cover.
constexpr std::uint32_t kLoopbackPeerCount = 10;

::eprosima::fastdds::dds::DomainParticipantQos loopbackParticipantQos(std::uint32_t domainId);

}  // namespace vantor::corla::dds::detail
