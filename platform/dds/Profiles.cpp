/*
 * Finds DDS QoS profiles by name, where a name is the library property followed by the kind of
 * entity. entityProfile decides whether an entity uses its profile or the default QoS, and
 * remembers what Fast DDS answered in a table shared by all threads. Loading profiles from a file
 * or a string clears that table, since a profile missing before may now exist.
 * participantProfileQos asks Fast DDS directly and bypasses the table.
 */
#include "vantor/corla/dds/Profiles.hpp"

#include <map>
#include <mutex>
#include <stdexcept>
#include <utility>

#include <fastrtps/xmlparser/XMLProfileManager.h>
#include <fastdds/dds/domain/DomainParticipantFactory.hpp>

#include "corla/CorlaException.hpp"
#include "corla/dds/compat/ReturnCode.hpp"
#include "vantor/corla/util/logging.hpp"

namespace vantor::corla::dds::detail {

namespace {

// These words are the endings of profile names, so they must match the names used in the XML. The
// throw after the switch catches a value outside the enumeration.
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

// Whether the loaded profiles hold one of this name for entities of this kind. Publisher and data
// writer profiles share one table, as do subscriber and data reader profiles.
bool loaded(ProfileType type, const std::string& name) {
  namespace xml = ::eprosima::fastrtps::xmlparser;
  // The fill calls serve as a lookup: the attributes they fill are thrown away and the return code
  // is the answer. Passing false keeps Fast DDS from logging a missing profile; the topic call has
  // no such argument.
  switch (type) {
    case ProfileType::Topic: {
      ::eprosima::fastrtps::TopicAttributes attributes;
      return xml::XMLProfileManager::fillTopicAttributes(name, attributes) == xml::XMLP_ret::XML_OK;
    }
    case ProfileType::DataWriter:
    case ProfileType::Publisher: {
      ::eprosima::fastrtps::PublisherAttributes attributes;
      return xml::XMLProfileManager::fillPublisherAttributes(name, attributes, false) == xml::XMLP_ret::XML_OK;
    }
    case ProfileType::DataReader:
    case ProfileType::Subscriber: {
      ::eprosima::fastrtps::SubscriberAttributes attributes;
      return xml::XMLProfileManager::fillSubscriberAttributes(name, attributes, false) == xml::XMLP_ret::XML_OK;
    }
    case ProfileType::Participant: {
      ::eprosima::fastrtps::ParticipantAttributes attributes;
      return xml::XMLProfileManager::fillParticipantAttributes(name, attributes, false) == xml::XMLP_ret::XML_OK;
    }
  }
  return false;
}

// What is known of each profile name asked for, until profiles are loaded again: Fast DDS logs an
// error each time it is asked for a topic profile that it lacks, and the INFO line of a missing
// profile is written once.
std::mutex knownMutex;
// The name alone is enough as a key, because its ending already tells the kind.
std::map<std::string, bool> known;

// Whether the profile is loaded, and whether it was asked for the first time.
std::pair<bool, bool> ask(ProfileType type, const std::string& name) {
  // Held during the lookup too, so when two threads ask for a new name at once, just one of them
  // is told it is the first.
  std::lock_guard<std::mutex> lock(knownMutex);
  // Inserts only when the name is new; a known name keeps its stored answer, and Fast DDS is not
  // asked again.
  auto [it, first] = known.try_emplace(name, false);
  if (first) it->second = loaded(type, name);
  return {it->second, first};
}

void forgetProfiles() {
  std::lock_guard<std::mutex> lock(knownMutex);
  known.clear();
}

}  // namespace

// Returns the profile's name if it is loaded. Without a library property it returns nothing, and
// the same goes for a profile missing from a library that has others loaded. If none of the
// library's profiles is loaded it throws, since that points to a profile file not loaded or a
// wrong library name.
std::optional<std::string> entityProfile(ProfileType type, const Corla::Properties& properties) {
  auto it = properties.find(kProfileLibraryProperty);
  if (it == properties.end() || it->second.empty()) return std::nullopt;
  const std::string name = getProfileNameByProfileType(type, properties);
  const auto [present, first] = ask(type, name);
  if (present) return name;
  // Topic last: asking Fast DDS for a topic profile it lacks logs an error.
  const ProfileType kinds[] = {ProfileType::Participant, ProfileType::DataWriter, ProfileType::Publisher,
                               ProfileType::DataReader,  ProfileType::Subscriber, ProfileType::Topic};
  bool libraryLoaded = false;
  for (ProfileType kind : kinds) {
    if (kind != type && ask(kind, getProfileNameByProfileType(kind, properties)).first) {
      // One profile of another kind is proof enough that the library is loaded, so the search
      // stops and the topic lookup is often avoided.
      libraryLoaded = true;
      break;
    }
  }
  if (!libraryLoaded) {
    throw CorlaException("No profile of the DDS QoS profile library '" + it->second + "' (" + kProfileLibraryProperty +
                         ") is loaded: " + name + " is missing, as are the library's " +
                         "other profiles; load them with " + kProfileFileProperty);
  }
  if (first) {
    util::initLogging();
    LOG4CPLUS_INFO(util::getLogger("tevra.corla.dds.internal"),
                   "The DDS QoS profile library '" << it->second << "' has no profile " << name << "; the "
                                                   << kindWord(type) << " takes the default QoS");
  }
  return std::nullopt;
}

// The library "plant" and the kind DataWriter give "plant_datawriter". An unset or empty library
// raises an error, so callers for whom the library is optional test the property first.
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
  // A missing participant profile is not an error: getDomainParticipant then builds the QoS from
  // the network properties.
  if (compat::dds::code(result) != compat::dds::RETCODE_OK) return std::nullopt;
  return qos;
}

void loadProfilesFile(const std::string& path) {
  auto result = ::eprosima::fastdds::dds::DomainParticipantFactory::get_instance()->load_XML_profiles_file(path);
  // Must follow the load: if the table were cleared first, another thread could store an outdated
  // answer before the new profiles arrive. It also comes before the result check, so a failed load
  // clears the table as well.
  forgetProfiles();
  if (compat::dds::code(result) != compat::dds::RETCODE_OK) {
    throw std::runtime_error("Failed to load DDS QoS profiles from " + path +
                             " code:" + std::to_string(compat::dds::code(result)));
  }
}

void loadProfilesString(const std::string& xml) {
  auto result = ::eprosima::fastdds::dds::DomainParticipantFactory::get_instance()->load_XML_profiles_string(
      xml.data(), xml.size());
  // The same order as in loadProfilesFile, for the same reason.
  forgetProfiles();
  if (compat::dds::code(result) != compat::dds::RETCODE_OK) {
    throw std::runtime_error("Failed to load DDS QoS profiles from a string code:" +
                             std::to_string(compat::dds::code(result)));
  }
}

}  // namespace vantor::corla::dds::detail
