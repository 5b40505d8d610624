#pragma once
// XML QoS profiles of DDS entities.
//
// With the property "dds.qos.profile.library" set to L, an entity of a kind is created from the
// profile named L + "_" + the kind's word: "topic", "datawriter", "publisher", "datareader",
// "subscriber" (so "dome_datawriter"); an entity whose profile the library lacks takes the
// default QoS, as without a library. The property "dds.qos.profile.file" names an XML file of
// profiles that the transport loads, once, before it hands out a participant. A participant
// profile, L + "_participant", gives the participants their transports and discovery when the
// library has one.

#include <optional>
#include <string>

#include <fastdds/dds/domain/qos/DomainParticipantQos.hpp>

#include "vantor/corla/Corla.hpp"

namespace vantor::corla::dds::detail {

constexpr const char* kProfileLibraryProperty = "dds.qos.profile.library";
constexpr const char* kProfileFileProperty = "dds.qos.profile.file";

enum class ProfileType { Topic = 1, DataWriter = 2, Publisher = 3, DataReader = 4, Subscriber = 5, Participant = 6 };

// The profile name for an entity kind; CorlaException when the library property is absent or empty.
std::string getProfileNameByProfileType(ProfileType type, const Corla::Properties& properties);

// The name of the library's profile for an entity kind when it is loaded. std::nullopt when the
// properties name no library, or, with an INFO line, when the library lacks that profile (the
// entity then takes the default QoS). CorlaException naming the library and the profile when none
// of the library's profiles is loaded (a misspelt library, or a file not loaded).
std::optional<std::string> entityProfile(ProfileType type, const Corla::Properties& properties);

// The QoS of the library's participant profile, if the properties name a library and the loaded
// profiles have one.
std::optional<::eprosima::fastdds::dds::DomainParticipantQos> participantProfileQos(
    const Corla::Properties& properties);

// Load profiles into the DDS library; std::runtime_error naming the source when it refuses them.
void loadProfilesFile(const std::string& path);
void loadProfilesString(const std::string& xml);

}  // namespace vantor::corla::dds::detail
