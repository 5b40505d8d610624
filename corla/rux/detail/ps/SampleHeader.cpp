#include "corla/rux/detail/ps/SampleHeader.hpp"

#include "rux.pb.h"

namespace vantor::corla::rux::detail::ps {

std::string serializeSampleHeader(double sourceTimestamp, std::uint32_t topicIdHash, std::uint32_t sequence,
                                  std::uint32_t typeHash) {
  ::vantor::corla::rux::rr::RuxHeader header;
  header.set_source_timestamp(sourceTimestamp);
  header.set_topic_id_hash(topicIdHash);
  header.set_sequence_number(static_cast<std::int32_t>(sequence));  // modulo 2^32
  header.set_type_hash(typeHash);
  return header.SerializePartialAsString();
}

}  // namespace vantor::corla::rux::detail::ps
