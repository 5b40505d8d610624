/*
 * Fills the protobuf header of a sample and turns it into bytes. The free function runs a
 * throwaway writer, while a kept writer reuses its message and string from call to call.
 */
#include "corla/rux/detail/ps/SampleHeader.hpp"

namespace vantor::corla::rux::detail::ps {

std::string serializeSampleHeader(double sourceTimestamp, std::uint32_t topicIdHash, std::uint32_t sequence,
                                  std::uint32_t typeHash) {
  SampleHeaderWriter writer;
  // Returning by value copies the bytes before the local writer that owns them is destroyed.
  return writer.write(sourceTimestamp, topicIdHash, sequence, typeHash);
}

const std::string& SampleHeaderWriter::write(double sourceTimestamp, std::uint32_t topicIdHash, std::uint32_t sequence,
                                             std::uint32_t typeHash) {
  header_.set_source_timestamp(sourceTimestamp);
  header_.set_topic_id_hash(topicIdHash);
  header_.set_sequence_number(static_cast<std::int32_t>(sequence));  // modulo 2^32
  header_.set_type_hash(typeHash);
  // The next call appends, so without this clear the previous header's bytes would stay in front.
  bytes_.clear();
  header_.AppendPartialToString(&bytes_);
  return bytes_;
}

}  // namespace vantor::corla::rux::detail::ps
