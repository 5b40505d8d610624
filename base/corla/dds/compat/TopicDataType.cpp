/*
 * Bridges the library's pointer-based type callbacks to the reference-based virtuals that a
 * concrete topic type implements. The library's serialize call carries no data representation, so
 * it travels through a thread-local value that a scope object sets and restores. A writer's QoS
 * supplies that value, and the scope must be open on the thread that serializes.
 */
#include "corla/dds/compat/TopicDataType.hpp"

namespace vantor::corla::dds::compat::dds {

namespace {
// Holds XCDR on a thread where no scope is open.
thread_local DataRepresentationId_t tl_representation = XCDR_DATA_REPRESENTATION;
}

TopicDataType::TopicDataType() : max_serialized_type_size(m_typeSize), is_compute_key_provided(m_isGetKeyDefined) {
  auto_fill_type_object(false);
  auto_fill_type_information(false);
}

void TopicDataType::set_name(const std::string& name) {
  name_ = name;
  setName(name.c_str());
}

bool TopicDataType::serialize(void* data, rtps::SerializedPayload_t* payload) {
  return payload != nullptr && serialize(static_cast<const void*>(data), *payload, DataRepresentationScope::current());
}

bool TopicDataType::deserialize(rtps::SerializedPayload_t* payload, void* data) {
  return payload != nullptr && deserialize(*payload, data);
}

// The provider captures the raw data pointer and this object, so both must outlive it; the
// representation is fixed here, not when the provider runs.
std::function<std::uint32_t()> TopicDataType::getSerializedSizeProvider(void* data) {
  // Evaluated on the writing thread, inside the same scope as serialize.
  const DataRepresentationId_t representation = DataRepresentationScope::current();
  return [this, data, representation]() { return calculate_serialized_size(data, representation); };
}

void* TopicDataType::createData() { return create_data(); }

void TopicDataType::deleteData(void* data) { delete_data(data); }

bool TopicDataType::getKey(void* data, rtps::InstanceHandle_t* handle, bool force_md5) {
  return handle != nullptr && compute_key(static_cast<const void*>(data), *handle, force_md5);
}

bool TopicDataType::is_plain() const { return is_plain(XCDR_DATA_REPRESENTATION); }

// Scopes nest: each remembers the value it replaced, so they must end in reverse order on the
// thread that opened them.
DataRepresentationScope::DataRepresentationScope(DataRepresentationId_t representation) : previous_(tl_representation) {
  tl_representation = representation;
}

DataRepresentationScope::~DataRepresentationScope() { tl_representation = previous_; }

DataRepresentationId_t DataRepresentationScope::current() { return tl_representation; }

// The first listed entry wins: a list of XCDR2 then XCDR gives XCDR2.
DataRepresentationId_t data_representation(const ::eprosima::fastdds::dds::DataWriterQos& qos) {
  const auto& listed = qos.representation().m_value;
  return listed.empty() ? XCDR_DATA_REPRESENTATION : listed.front();
}

ReturnCode_t register_type(TypeSupport& type, ::eprosima::fastdds::dds::DomainParticipant* participant) {
  // A type not derived from this class yields null here and is registered without this step.
  if (auto* ours = dynamic_cast<TopicDataType*>(type.get())) ours->register_type_object_representation();
  return code(type.register_type(participant));
}

}  // namespace vantor::corla::dds::compat::dds
