/*
 * The DDS transport: it registers itself with TevraFactory when its library loads, calls the
 * entity factories of the binding libraries, and provides domain participants. A participant is
 * chosen by domain and network settings and shared for as long as someone holds it. The
 * participant cache and the record of loaded profile files are both guarded by one mutex.
 */
#include "vantor/corla/dds/DdsCorla.hpp"

#include <stdexcept>

#include "corla/CorlaException.hpp"
#include "corla/dds/compat/ReturnCode.hpp"
#include "vantor/corla/TevraFactory.hpp"
#include "vantor/corla/dds/ParticipantQos.hpp"
#include "vantor/corla/dds/Profiles.hpp"
#include "vantor/corla/dds/UriHelper.hpp"
#include "vantor/corla/util/logging.hpp"

namespace vantor::corla::dds::detail {

namespace fdds = ::eprosima::fastdds::dds;

namespace {

const char* const kLoggerName = "tevra.corla.dds.internal";

// The transport registers itself for its scheme when its library is loaded.
const bool registered = [] {
  // The object must be owned by a shared_ptr, as make_shared ensures here, because invokeFactory
  // calls shared_from_this.
  TevraFactory::registerTransport(UriHelper::kPubSubScheme, "dds", [] { return std::make_shared<DdsCorla>(); });
  return true;
}();

}  // namespace

DdsCorla::DdsCorla() : factory_(fdds::DomainParticipantFactory::get_shared_instance()) {}

DdsCorla::~DdsCorla() = default;

Corla::Properties DdsCorla::getDefaultProperties() const { return {{"dds.wait_for_ack.timeout_ms", "5000"}}; }

std::shared_ptr<fdds::DomainParticipant> DdsCorla::getDomainParticipant(const std::string& uri,
                                                                        const Properties& properties) {
  const std::uint32_t domainId = UriHelper::domainId(uri);
  // Held until the participant is made and cached, so two threads asking for the same network
  // cannot create two.
  std::lock_guard<std::mutex> lock(mutex_);
  auto file = properties.find(kProfileFileProperty);
  // Loaded before the profile lookup below, which may need it. The path is recorded after the load
  // succeeds, so a file that failed is tried again on the next call.
  if (file != properties.end() && !file->second.empty() && loadedProfileFiles_.count(file->second) == 0) {
    loadProfilesFile(file->second);
    loadedProfileFiles_.insert(file->second);
  }
  // Entities that ask for the same network share a participant; others get one of their own.
  fdds::DomainParticipantQos qos;
  std::string network, interfacesSetting;
  // A participant profile, when found, decides the whole QoS, and the network properties are then
  // ignored. Its key starts with "profile", which cannot clash with the "unicast" or "multicast"
  // that starts the other keys.
  if (auto profiled = participantProfileQos(properties)) {
    qos = *profiled;
    network = "profile " + getProfileNameByProfileType(ProfileType::Participant, properties);
    interfacesSetting = "the interfaceWhiteList of the participant " + network;
  } else {
    qos = networkParticipantQos(domainId, properties);
    network = networkParticipantKey(properties);
    interfacesSetting = std::string(kInterfacesProperty) +
                        (properties.count(kInterfacesProperty) != 0 ? "" : " (unset, so its default)");
  }
  auto& cached = participants_[{domainId, network}];
  if (auto participant = cached.lock()) return participant;
  // Checked just before creation. If this or the creation throws, the cache entry stays empty and
  // a later call starts afresh.
  checkInterfacesExist(qos, interfacesSetting);
  auto participant = createParticipant(domainId, qos, uri);
  // The cache does not keep the participant alive: when its last user lets go it is deleted, and
  // the next request makes a new one.
  cached = participant;
  return participant;
}

std::shared_ptr<fdds::DomainParticipant> DdsCorla::createParticipant(std::uint32_t domainId,
                                                                     const fdds::DomainParticipantQos& qos,
                                                                     const std::string& uri) {
  util::initLogging();
  auto logger = util::getLogger(kLoggerName);
  fdds::DomainParticipant* raw = factory_->create_participant(domainId, qos);
  if (raw == nullptr) {
    const std::string message =
        "Failed to create a DDS domain participant for domain " + std::to_string(domainId) + " Uri: " + uri;
    LOG4CPLUS_ERROR(logger, message);
    throw std::runtime_error(message);
  }
  // Entities left behind (a topic found and shared is never deleted by its users) go with the
  // participant. The deleter holds the factory, which must outlive every participant.
  auto factory = factory_;
  // Captures the factory and logger but not this object, since a participant may outlive it.
  // Failures are logged rather than thrown, because a shared_ptr deleter must not throw.
  auto deleter = [factory, logger](fdds::DomainParticipant* participant) {
    // Comes first, as Fast DDS refuses to delete a participant that still has entities.
    const auto contained = compat::dds::code(participant->delete_contained_entities());
    if (contained != compat::dds::RETCODE_OK) {
      LOG4CPLUS_ERROR(logger, "Failed to delete the entities of a DDS participant code:" << contained);
    }
    const auto deleted = compat::dds::code(factory->delete_participant(participant));
    if (deleted != compat::dds::RETCODE_OK) {
      LOG4CPLUS_ERROR(logger, "Failed to delete a DDS participant code:" << deleted);
    }
  };
  try {
    return std::shared_ptr<fdds::DomainParticipant>(raw, deleter);
  } catch (...) {
    deleter(raw);
    throw;
  }
}

void* DdsCorla::invokeFactory(void* symbol, EntityKind kind, const std::string& uri, const qos::QoSList& qos,
                              const Properties& properties) {
  if (kind == EntityKind::Client) {
    throw CorlaException("The dds transport has no request/reply clients (" + uri + ")");
  }
  // Every kind shares the argument list; the result is the interface pointer the factory made.
  auto factory = reinterpret_cast<DdsEntityFactory<void>>(symbol);
  auto self = std::static_pointer_cast<DdsCorla>(shared_from_this());
  return factory(self, uri, qos, properties);
}

}  // namespace vantor::corla::dds::detail
