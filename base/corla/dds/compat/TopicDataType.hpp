#pragma once
// The type-support base in the newer library's shape (const data, payload by reference, the data
// representation passed to serialize and size, compute_key, register_type_object_representation),
// mapped onto the 2.9 virtuals.
//
// 2.9 does not hand the writer's data representation to serialize: the representation in force
// is the one a DataRepresentationScope set on the writing thread (XCDR1 when none is set, which is
// also the newer library's choice for a writer that names no representation). This holds because
// 2.9 serializes synchronously inside DataWriter::write on the caller's thread.

#include <cstdint>
#include <functional>
#include <string>

#include <fastdds/dds/domain/DomainParticipant.hpp>
#include <fastdds/dds/publisher/qos/DataWriterQos.hpp>
#include <fastdds/dds/topic/TopicDataType.hpp>
#include <fastdds/dds/topic/TypeSupport.hpp>

#include "corla/dds/compat/ReturnCode.hpp"
#include "corla/dds/compat/TypeIdentifierPair.hpp"
#include "corla/dds/compat/Types.hpp"

namespace vantor::corla::dds::compat::dds {

using ::eprosima::fastdds::dds::TypeSupport;

class TopicDataType : public ::eprosima::fastdds::dds::TopicDataType {
 public:
  // Type information is not announced in discovery: 2.9's type objects are not those of the newer
  // library, and peers that check them refuse the endpoints.
  TopicDataType();
  // Its public members refer into itself.
  TopicDataType(const TopicDataType&) = delete;
  TopicDataType& operator=(const TopicDataType&) = delete;

  virtual bool serialize(const void* data, rtps::SerializedPayload_t& payload,
                         DataRepresentationId_t data_representation) = 0;
  virtual bool deserialize(rtps::SerializedPayload_t& payload, void* data) = 0;
  // Size of the serialized sample including the 4-byte encapsulation header.
  virtual std::uint32_t calculate_serialized_size(const void* data, DataRepresentationId_t data_representation) = 0;
  virtual void* create_data() = 0;
  virtual void delete_data(void* data) = 0;
  virtual bool compute_key(rtps::SerializedPayload_t& payload, rtps::InstanceHandle_t& handle,
                           bool force_md5 = false) = 0;
  virtual bool compute_key(const void* data, rtps::InstanceHandle_t& handle, bool force_md5 = false) = 0;
  // Registers the type's type object and fills type_identifiers(); called by register_type().
  virtual void register_type_object_representation() {}
  virtual bool is_plain(DataRepresentationId_t) const { return false; }

  void set_name(const std::string& name);
  const std::string& get_name() const { return name_; }
  const xtypes::TypeIdentifierPair& type_identifiers() const { return type_identifiers_; }

  // The newer library's public data members, over the 2.9 ones.
  std::uint32_t& max_serialized_type_size;
  bool& is_compute_key_provided;

 protected:
  xtypes::TypeIdentifierPair type_identifiers_;

 private:
  // The 2.9 entry points.
  bool serialize(void* data, rtps::SerializedPayload_t* payload) final;
  bool deserialize(rtps::SerializedPayload_t* payload, void* data) final;
  std::function<std::uint32_t()> getSerializedSizeProvider(void* data) final;
  void* createData() final;
  void deleteData(void* data) final;
  bool getKey(void* data, rtps::InstanceHandle_t* handle, bool force_md5) final;
  bool is_plain() const final;

  std::string name_;
};

// The data representation that serialize receives on this thread while the scope lives.
class DataRepresentationScope {
 public:
  explicit DataRepresentationScope(DataRepresentationId_t representation);
  ~DataRepresentationScope();
  DataRepresentationScope(const DataRepresentationScope&) = delete;
  DataRepresentationScope& operator=(const DataRepresentationScope&) = delete;

  static DataRepresentationId_t current();

 private:
  DataRepresentationId_t previous_;
};

// The representation a writer with these QoS writes: the first one listed, XCDR1 when none is.
DataRepresentationId_t data_representation(const ::eprosima::fastdds::dds::DataWriterQos& qos);

// Registers the type with the participant, after its type object (as the newer library's
// TypeSupport::register_type does).
ReturnCode_t register_type(TypeSupport& type, ::eprosima::fastdds::dds::DomainParticipant* participant);

}  // namespace vantor::corla::dds::compat::dds
