#pragma once
// Cyclone DDS as the oracle of the codec's tests: its encoder and decoder driven by a topic
// descriptor over a C sample, and a readable form of the bytes compared.

#include <cstdint>
#include <string>
#include <vector>

#include "corla/dds/cdr/Xcdr.hpp"

extern "C" {
#include "dds/ddsi/ddsi_cdrstream.h"
}

namespace cyclone_stream {

namespace cdr = vantor::corla::dds::cdr;

// Bytes as hexadecimal pairs, sixteen a line: what a failed comparison shows.
inline std::string hex(const std::vector<std::uint8_t>& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i && i % 16 == 0) text += '\n';
    text += digits[bytes[i] >> 4];
    text += digits[bytes[i] & 15];
    text += ' ';
  }
  return text;
}

inline std::uint32_t versionOf(cdr::Version version) { return version == cdr::Version::Xcdr1 ? 1 : 2; }

// The body Cyclone writes of the C sample `sample`.
inline std::vector<std::uint8_t> encode(const void* sample, const dds_topic_descriptor_t& descriptor,
                                        cdr::Version version, cdr::Endianness endianness) {
  std::vector<std::uint8_t> bytes;
  if (endianness == cdr::Endianness::Little) {
    dds_ostreamLE_t os;
    dds_ostreamLE_init(&os, 0, versionOf(version));
    dds_stream_writeLE(&os, static_cast<const char*>(sample), descriptor.m_ops);
    bytes.assign(os.x.m_buffer, os.x.m_buffer + os.x.m_index);
    dds_ostreamLE_fini(&os);
  } else {
    dds_ostreamBE_t os;
    dds_ostreamBE_init(&os, 0, versionOf(version));
    dds_stream_writeBE(&os, static_cast<const char*>(sample), descriptor.m_ops);
    bytes.assign(os.x.m_buffer, os.x.m_buffer + os.x.m_index);
    dds_ostreamBE_fini(&os);
  }
  return bytes;
}

// Checks (normalizes) a body as Cyclone checks bytes from the wire, then reads it into the zeroed C
// sample `sample`, which the caller frees with dds_stream_free_sample. False when Cyclone refuses
// the bytes or reads a different length than they have.
inline bool decode(std::vector<std::uint8_t> bytes, const dds_topic_descriptor_t& descriptor, cdr::Version version,
                   cdr::Endianness endianness, void* sample) {
  std::uint32_t consumed = 0;
  if (!dds_stream_normalize_data(reinterpret_cast<char*>(bytes.data()), &consumed,
                                 static_cast<std::uint32_t>(bytes.size()), endianness != cdr::kNativeEndianness,
                                 versionOf(version), descriptor.m_ops) ||
      consumed != bytes.size()) {
    return false;
  }
  dds_istream_t is;
  dds_istream_init(&is, static_cast<std::uint32_t>(bytes.size()), bytes.data(), versionOf(version));
  dds_stream_read(&is, static_cast<char*>(sample), descriptor.m_ops);
  dds_istream_fini(&is);
  return true;
}

}  // namespace cyclone_stream
