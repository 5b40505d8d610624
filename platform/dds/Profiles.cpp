#include "vantor/corla/dds/Profiles.hpp"

#include <stdexcept>

#include <fastdds/dds/domain/DomainParticipantFactory.hpp>

#include "corla/CorlaException.hpp"
#include "corla/dds/compat/ReturnCode.hpp"

namespace vantor::corla::dds::detail {

namespace {

const char* kindWord(ProfileType type) {
  switch (type) {
    case ProfileType::Topic:
      return "topic";
    case ProfileType::DataWriter:
      return "datawriter";
    case ProfileType::Publisher:
      return "publisher";
    case ProfileType::DataReader:
      return "datareader";
    case ProfileType::Subscriber:
      return "subscriber";
    case ProfileType::Participant:
      return "participant";
  }
  throw CorlaException("Unknown DDS profile type " + std::to_string(static_cast<int>(type)));
}

}  // namespace

std::string getProfileNameByProfileType(ProfileType type, const Corla::Properties& properties) {
  auto it = properties.find(kProfileLibraryProperty);
  if (it == properties.end() || it->second.empty()) {
    throw CorlaException(std::string("No DDS QoS profile library: property ") + kProfileLibraryProperty +
                         " is not set");
  }
  return it->second + "_" + kindWord(type);
}

std::optional<::eprosima::fastdds::dds::DomainParticipantQos> participantProfileQos(
    const Corla::Properties& properties) {
  auto it = properties.find(kProfileLibraryProperty);
  if (it == properties.end() || it->second.empty()) return std::nullopt;
  ::eprosima::fastdds::dds::DomainParticipantQos qos;
  const auto result =
      ::eprosima::fastdds::dds::DomainParticipantFactory::get_instance()->get_participant_qos_from_profile(
          getProfileNameByProfileType(ProfileType::Participant, properties), qos);
  if (compat::dds::code(result) != compat::dds::RETCODE_OK) return std::nullopt;
  return qos;
}

void loadProfilesFile(const std::string& path) {
  auto result = ::eprosima::fastdds::dds::DomainParticipantFactory::get_instance()->load_XML_profiles_file(path);
  if (compat::dds::code(result) != compat::dds::RETCODE_OK) {
    throw std::runtime_error("Failed to load DDS QoS profiles from " + path +
                             " code:" + std::to_string(compat::dds::code(result)));
  }
}

void loadProfilesString(const std::string& xml) {
  auto result = ::eprosima::fastdds::dds::DomainParticipantFactory::get_instance()->load_XML_profiles_string(
      xml.data(), xml.size());
  if (compat::dds::code(result) != compat::dds::RETCODE_OK) {
    throw std::runtime_error("Failed to load DDS QoS profiles from a string code:" +
                             std::to_string(compat::dds::code(result)));
  }
}

}  // namespace vantor::corla::dds::detail
