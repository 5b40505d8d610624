#pragma once
// Frame 1 of a published sample: the transport's RuxHeader with the source time, the topic, the
// sample's sequence number and the structure's type hash; no trace context.

#include <cstdint>
#include <string>

namespace vantor::corla::rux::detail::ps {

// `sequence` goes on the wire as a signed 32-bit number: 2^31 and above read as negative.
std::string serializeSampleHeader(double sourceTimestamp, std::uint32_t topicIdHash, std::uint32_t sequence,
                                  std::uint32_t typeHash);

}  // namespace vantor::corla::rux::detail::ps
