/*
 * Prepares a DDS entity from its URI, QoS list and properties, and creates the topic, DDS
 * publisher and DDS subscriber that derived cores build upon. The constructor has to finish first,
 * as it registers the type and sets the topic name that createTopic looks up. Each creation asks
 * usesProfile whether to go by a named profile or by default QoS, and turns a null result from the
 * library into an exception. Topics are shared through the participant under g_getTopicMutex,
 * while a DDS publisher or subscriber is new on each call.
 */
#include "corla/dds/detail/ps/core/DdsBasePubSubCore.hpp"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include <log4cplus/loggingmacros.h>
#include <fastdds/dds/core/status/StatusMask.hpp>

#include "corla/CorlaException.hpp"
#include "corla/dds/compat/TopicDataType.hpp"
#include "corla/dds/detail/ps/core/Failures.hpp"
#include "vantor/corla/dds/TopicMutex.hpp"
#include "vantor/corla/dds/UriHelper.hpp"

namespace vantor::corla::dds::detail::ps {

namespace {

// The statuses the topic, DDS publisher and DDS subscriber are created with.
const fdds::StatusMask kCreationMask(0x7FE7);

// Limits the count to 32 bits before narrowing it: 3,000,000,000 becomes 2,147,483,647, where a
// plain cast would give -1,294,967,296 and the later tests for a deadline above 0 would take it
// for none.
std::int32_t durationMs(const qos::DurationQoS& duration) {
  const auto count = duration.get().count();
  return static_cast<std::int32_t>(std::clamp<decltype(count)>(count, std::numeric_limits<std::int32_t>::min(),
                                                               std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

DdsBasePubSubCore::DdsBasePubSubCore(const std::string& uri, const qos::QoSList& qos,
                                     const Corla::Properties& properties, ParticipantPtr participant,
                                     fdds::TypeSupport type)
    : uri_(uri), qos_(qos), properties_(properties), participant_(std::move(participant)), type_(std::move(type)) {
  UriHelper::checkUri(uri_, true);
  if (!UriHelper::isPubSubUri(uri_)) {
    const std::string message = "Uri " + uri_ + " is not DDS PubSub profile";
    LOG4CPLUS_ERROR(internalLogger(), message);
    throw CorlaException(message);
  }
  // Needed before the derived constructors run, since they read both values for their default QoS
  // and for the subscriber's freshness check.
  getDeadlineAndLatencyDuration(qos_, deadlineMs_, latencyMs_);
  // The participant creates topics by type name, so the type has to be registered before
  // createTopic passes that name to it.
  const auto result = compat::dds::register_type(type_, participant_.get());
  if (result != compat::dds::RETCODE_OK) {
    raise(internalLogger(),
          "Failed to register a DDS type. Uri: " + uri_ + ", type name: " + type_.get_type_name() +
              ", code: " + std::to_string(result),
          true);
  }
  topicName_ = UriHelper::topic(uri_, true);
}

// Base members go after those of a derived class, so this share of the participant outlives the
// derived class's own topic, writer and reader members.
DdsBasePubSubCore::~DdsBasePubSubCore() = default;

// The state is loaded once, so the text of the exception fits the value that was tested even when
// another thread closes the entity in between.
void DdsBasePubSubCore::checkState() const {
  const int state = state_.load();
  if (state == INITIALIZED) return;
  raiseIllegalState(internalLogger(),
                    (state == CLOSED ? "Entity closed Uri: " : "Entity is not INITIALIZED. Uri: ") + uri_);
}

void DdsBasePubSubCore::getDeadlineAndLatencyDuration(const qos::QoSList& qos, std::int32_t& deadlineMs,
                                                      std::int32_t& latencyMs) {
  // Cleared first, so that old values of the caller do not survive a list without such entries.
  // Null entries are skipped, and Latency 50 followed by Latency 20 gives 20.
  deadlineMs = 0;
  latencyMs = 0;
  for (const auto& entry : qos) {
    if (!entry) continue;
    if (const auto* latency = dynamic_cast<const qos::Latency*>(entry.get())) {
      latencyMs = durationMs(*latency);
    } else if (const auto* deadline = dynamic_cast<const qos::Deadline*>(entry.get())) {
      deadlineMs = durationMs(*deadline);
    }
  }
}

bool DdsBasePubSubCore::usesProfile(ProfileType type) const { return entityProfile(type, properties_).has_value(); }

std::string DdsBasePubSubCore::profileName(ProfileType type) const {
  return getProfileNameByProfileType(type, properties_);
}

std::pair<TopicPtr, bool> DdsBasePubSubCore::createTopic(DeletionReport deletionOfCreated) {
  // Lookup and creation form one step under the mutex. Otherwise two threads could both miss the
  // name and the second creation would fail, as a participant holds one topic per name. The holder
  // too is made before the lock is released.
  std::lock_guard<std::mutex> lock(g_getTopicMutex);
  if (fdds::TopicDescription* description = participant_->lookup_topicdescription(topicName_)) {
    // A description can also be a content-filtered topic, which a writer cannot use, so the cast
    // tells the two apart.
    auto* topic = dynamic_cast<fdds::Topic*>(description);
    if (topic == nullptr) raise(internalLogger(), withUri("Topic " + topicName_ + " is no plain topic", uri_));
    if (description->get_type_name() != type_.get_type_name()) {
      raise(internalLogger(), withUri("Topic " + topicName_ + " is registered with type " +
                                          description->get_type_name() + ", not " + type_.get_type_name(),
                                      uri_));
    }
    return {holdFoundTopic(topic, participant_), false};
  }
  fdds::Topic* topic = nullptr;
  if (usesProfile(ProfileType::Topic)) {
    const std::string profile = profileName(ProfileType::Topic);
    topic = participant_->create_topic_with_profile(topicName_, type_.get_type_name(), profile, nullptr, kCreationMask);
    if (topic == nullptr) raise(internalLogger(), "Failed to create topic with profile: " + profile + " Uri: " + uri_);
  } else {
    topic = participant_->create_topic(topicName_, type_.get_type_name(), fdds::TopicQos(), nullptr, kCreationMask);
    if (topic == nullptr) raise(internalLogger(), "Failed to create topic with Uri: " + uri_);
  }
  return {holdCreatedTopic(topic, participant_, std::move(deletionOfCreated)), true};
}

// Returns a bare pointer that the caller has to put into a holder at once; both publisher cores
// pass the call straight to holdPublisher.
fdds::Publisher* DdsBasePubSubCore::createPublisher() {
  if (usesProfile(ProfileType::Publisher)) {
    const std::string profile = profileName(ProfileType::Publisher);
    fdds::Publisher* publisher = participant_->create_publisher_with_profile(profile, nullptr, kCreationMask);
    if (publisher == nullptr) {
      raise(internalLogger(), "Failed to create publisher with profile: " + profile + " Uri: " + uri_);
    }
    return publisher;
  }
  fdds::Publisher* publisher = participant_->create_publisher(fdds::PublisherQos(), nullptr, kCreationMask);
  if (publisher == nullptr) raise(internalLogger(), "Failed to create publisher for Uri: " + uri_);
  return publisher;
}

SubscriberPtr DdsBasePubSubCore::createSubscriber(DeletionReport deletion) {
  fdds::Subscriber* subscriber = nullptr;
  if (usesProfile(ProfileType::Subscriber)) {
    const std::string profile = profileName(ProfileType::Subscriber);
    subscriber = participant_->create_subscriber_with_profile(profile, nullptr, kCreationMask);
    if (subscriber == nullptr) {
      raise(internalLogger(), "Failed to create subscriber with profile: " + profile + " Uri: " + uri_);
    }
  } else {
    subscriber = participant_->create_subscriber(fdds::SubscriberQos(), nullptr, kCreationMask);
    if (subscriber == nullptr) raise(internalLogger(), "Failed to create subscriber  Uri: " + uri_);
  }
  return holdSubscriber(subscriber, participant_, std::move(deletion));
}

}  // namespace vantor::corla::dds::detail::ps
