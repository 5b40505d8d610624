#pragma once
// The transport object of DDS: one per process, shared by every DDS entity. It hands out one
// domain participant per domain, which lives as long as some entity holds it.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include <fastdds/dds/domain/DomainParticipant.hpp>
#include <fastdds/dds/domain/DomainParticipantFactory.hpp>

#include "vantor/corla/Corla.hpp"

namespace vantor::corla::dds::detail {

class DdsCorla;

// The exported publisher, subscriber and most-recent-value subscriber factories of the DDS
// bindings: the transport object first, then the URI, the QoS list and the properties. I is the
// interface returned (ps::Publisher<T>, ps::Subscriber<T>, ps::MrvSubscriber<T>).
template <class I>
using DdsEntityFactory = I* (*)(const std::shared_ptr<DdsCorla>& corla, const std::string& uri, const qos::QoSList& qos,
                                const Corla::Properties& properties);

class DdsCorla : public Corla {
 public:
  DdsCorla();
  ~DdsCorla() override;

  std::string transportWord() const override { return "dds"; }

  // {"dds.wait_for_ack.timeout_ms": "5000"}
  Properties getDefaultProperties() const override;

  // The participant of the URI's domain (non-null), created when no entity holds one with the same
  // network: from the library's participant profile when there is one, else from the participant
  // properties, loopback by default (ParticipantQos.hpp). Loads the profile file the properties
  // name, once. Refuses a malformed URI or participant property with CorlaException and a
  // participant the library does not create with std::runtime_error.
  std::shared_ptr<::eprosima::fastdds::dds::DomainParticipant> getDomainParticipant(const std::string& uri,
                                                                                    const Properties& properties);

 protected:
  void* invokeFactory(void* symbol, EntityKind kind, const std::string& uri, const qos::QoSList& qos,
                      const Properties& properties) override;

 private:
  std::shared_ptr<::eprosima::fastdds::dds::DomainParticipant> createParticipant(
      std::uint32_t domainId, const ::eprosima::fastdds::dds::DomainParticipantQos& qos, const std::string& uri);

  // Keeps the library's factory alive for as long as a participant may still be deleted.
  std::shared_ptr<::eprosima::fastdds::dds::DomainParticipantFactory> factory_;
  std::mutex mutex_;
  // By domain and network (the participant profile's name, or what the participant properties say).
  std::map<std::pair<std::uint32_t, std::string>, std::weak_ptr<::eprosima::fastdds::dds::DomainParticipant>>
      participants_;
  std::set<std::string> loadedProfileFiles_;
};

}  // namespace vantor::corla::dds::detail
