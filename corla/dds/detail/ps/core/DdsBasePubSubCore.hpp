#pragma once
// What every DDS publisher, subscriber and most-recent-value subscriber shares, for any structure
// type: the URI check, the deadline and latency of the QoS list, the registration of the
// structure's topic data type, and the creation of its topic, DDS publisher and DDS subscriber
// from the XML profiles of "dds.qos.profile.library" or from default QoS.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>

#include <log4cplus/logger.h>
#include <fastdds/dds/topic/TypeSupport.hpp>

#include "corla/dds/detail/ps/core/EntityHolders.hpp"
#include "vantor/corla/Corla.hpp"
#include "vantor/corla/dds/Profiles.hpp"
#include "vantor/corla/qos/QoS.hpp"

namespace vantor::corla::dds::detail::ps {

class DdsBasePubSubCore {
 public:
  enum State : int { NOT_INITIALIZED = 0, INITIALIZED = 1, CLOSED = 2 };

  virtual ~DdsBasePubSubCore();
  DdsBasePubSubCore(const DdsBasePubSubCore&) = delete;
  DdsBasePubSubCore& operator=(const DdsBasePubSubCore&) = delete;

  // Returns when initialised; IllegalStateException ("Entity closed Uri: ..." or "Entity is not
  // INITIALIZED. Uri: ...") otherwise, logged at ERROR first.
  virtual void checkState() const;

  // Set by the factory once construction is complete.
  void markInitialized() { state_ = INITIALIZED; }
  const std::string& uri() const { return uri_; }

  // Latency and deadline of the list, in milliseconds: the last of each kind wins, 0 when none.
  static void getDeadlineAndLatencyDuration(const qos::QoSList& qos, std::int32_t& deadlineMs, std::int32_t& latencyMs);

 protected:
  // Checks the URI (CorlaException when it is no DDS publish/subscribe URI) and registers `type`
  // with the participant (std::runtime_error when refused).
  DdsBasePubSubCore(const std::string& uri, const qos::QoSList& qos, const Corla::Properties& properties,
                    ParticipantPtr participant, fdds::TypeSupport type);

  // The topic of this entity's topic name, found or created under the process-wide topic mutex, and
  // whether this call created it. The mutex is held around the find-or-create alone: the topic
  // stays while any entity of the process uses it (see holdFoundTopic). A topic of the name under
  // another type name, or a description that is no topic, is refused with std::runtime_error.
  std::pair<TopicPtr, bool> createTopic(DeletionReport deletionOfCreated);
  // A new DDS publisher, for the caller to hold with its deleter.
  fdds::Publisher* createPublisher();
  // A new DDS subscriber, held with the subscriber deleter.
  SubscriberPtr createSubscriber(DeletionReport deletion);

  // Whether the entity of that kind is made from the profile library's profile (see entityProfile:
  // one the library lacks gives the default QoS).
  bool usesProfile(ProfileType type) const;
  std::string profileName(ProfileType type) const;

  const std::string uri_;
  const qos::QoSList qos_;
  const Corla::Properties properties_;
  const ParticipantPtr participant_;
  fdds::TypeSupport type_;
  std::int32_t deadlineMs_ = 0;
  std::int32_t latencyMs_ = 0;
  std::string topicName_;
  std::atomic<int> state_{NOT_INITIALIZED};
};

}  // namespace vantor::corla::dds::detail::ps
