#pragma once
// The topic data type of a sample class that the XCDR codec encodes: Fast DDS serializes and
// deserializes the samples of a topic through it.

#include <cstdint>
#include <new>
#include <string>

#include "corla/dds/cdr/Xcdr.hpp"
#include "corla/dds/compat/TopicDataType.hpp"
#include "corla/dds/compat/TypeRegistration.hpp"

namespace vantor::corla::dds::cdr {

template <class T>
class CdrTopicDataType : public compat::dds::TopicDataType {
 public:
  using Sample = T;

  // `maxSerializedSize` is what the type declares as its largest payload; `bounded` says that no
  // sample can exceed it. `registerType` registers the type object (may be null).
  CdrTopicDataType(const std::string& typeName, std::uint32_t maxSerializedSize, bool bounded,
                   compat::xtypes::RegisterTypeFunction registerType)
      : bounded_(bounded), registerType_(registerType) {
    set_name(typeName);
    max_serialized_type_size = maxSerializedSize;
    is_compute_key_provided = false;
  }

  bool serialize(const void* data, compat::rtps::SerializedPayload_t& payload,
                 compat::dds::DataRepresentationId_t representation) override {
    if (data == nullptr) return false;
    const std::size_t size =
        encodePayload(*static_cast<const T*>(data), versionOf(representation), payload.data, payload.max_size);
    if (size == 0) return false;
    payload.length = static_cast<std::uint32_t>(size);
    payload.encapsulation = kNativeEndianness == Endianness::Little ? encapsulation::kCdrLe : encapsulation::kCdrBe;
    return true;
  }

  bool deserialize(compat::rtps::SerializedPayload_t& payload, void* data) override {
    if (data == nullptr) return false;
    try {
      return decodePayload(payload.data, payload.length, *static_cast<T*>(data));
    } catch (...) {  // allocation failure on a library thread
      return false;
    }
  }

  std::uint32_t calculate_serialized_size(const void* data,
                                          compat::dds::DataRepresentationId_t representation) override {
    if (data == nullptr) return 0;
    const std::size_t size = payloadSize(*static_cast<const T*>(data), versionOf(representation));
    return size > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(size);
  }

  void* create_data() override { return new (std::nothrow) T(); }
  void delete_data(void* data) override { delete static_cast<T*>(data); }

  // The types of this system have no key.
  bool compute_key(compat::rtps::SerializedPayload_t&, compat::rtps::InstanceHandle_t&, bool) override { return false; }
  bool compute_key(const void*, compat::rtps::InstanceHandle_t&, bool) override { return false; }

  void register_type_object_representation() override {
    if (registerType_) registerType_(type_identifiers_);
  }

  bool is_bounded() const override { return bounded_; }

 private:
  // XCDR1 for the XCDR representation, XCDR2 (delimited) for any other.
  static Version versionOf(compat::dds::DataRepresentationId_t representation) {
    return representation == compat::dds::XCDR_DATA_REPRESENTATION ? Version::Xcdr1 : Version::Xcdr2;
  }

  bool bounded_;
  compat::xtypes::RegisterTypeFunction registerType_;
};

}  // namespace vantor::corla::dds::cdr
