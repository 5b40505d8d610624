#pragma once
// Frame 1 of a published sample: the transport's RuxHeader with the source time, the topic, the
// sample's sequence number and the structure's type hash; no trace context.

#include <cstdint>
#include <string>

#include "rux.pb.h"

namespace vantor::corla::rux::detail::ps {

// `sequence` goes on the wire as a signed 32-bit number: 2^31 and above read as negative.
std::string serializeSampleHeader(double sourceTimestamp, std::uint32_t topicIdHash, std::uint32_t sequence,
                                  std::uint32_t typeHash);

// The same into buffers kept from one sample to the next, so that a publisher allocates nothing for
// its headers. Not thread-safe: a publisher writes under its publish lock.
class SampleHeaderWriter {
 public:
  // The header's bytes, valid until the next call.
  const std::string& write(double sourceTimestamp, std::uint32_t topicIdHash, std::uint32_t sequence,
                           std::uint32_t typeHash);

 private:
  ::vantor::corla::rux::rr::RuxHeader header_;
  std::string bytes_;
};

}  // namespace vantor::corla::rux::detail::ps
