#pragma once
// Shared pointers that hold the DDS entities a publish/subscribe entity creates. Each deleter
// deletes its entity through the entity that created it and holds a share of that parent (a reader
// its DDS subscriber and topic, a writer its DDS publisher and topic, every one the participant),
// so that a DDS entity is always deleted before its parents, whoever lets go last: a loan or a read
// condition that outlives close() keeps its reader alive instead of dangling. A failed deletion is
// logged at ERROR and not raised; the DDS entity then stays with the library.

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include <log4cplus/logger.h>
#include <fastdds/dds/domain/DomainParticipant.hpp>
#include <fastdds/dds/publisher/DataWriter.hpp>
#include <fastdds/dds/publisher/Publisher.hpp>
#include <fastdds/dds/subscriber/DataReader.hpp>
#include <fastdds/dds/subscriber/DataReaderListener.hpp>
#include <fastdds/dds/subscriber/ReadCondition.hpp>
#include <fastdds/dds/subscriber/Subscriber.hpp>
#include <fastdds/dds/topic/Topic.hpp>

namespace vantor::corla::dds::detail::ps {

namespace fdds = ::eprosima::fastdds::dds;

using ParticipantPtr = std::shared_ptr<fdds::DomainParticipant>;
using TopicPtr = std::shared_ptr<fdds::Topic>;
using PublisherPtr = std::shared_ptr<fdds::Publisher>;
using WriterPtr = std::shared_ptr<fdds::DataWriter>;
using SubscriberPtr = std::shared_ptr<fdds::Subscriber>;
using ReaderPtr = std::shared_ptr<fdds::DataReader>;
using ReadConditionPtr = std::shared_ptr<fdds::ReadCondition>;

// A reader listener that knows when one of its callbacks is under way. A reader whose last share
// is let go inside a callback of its own listener (its subscriber closed from a callback) is
// deleted on a thread of its own once the callback is over, never under the library's feet.
class TrackedReaderListener : public fdds::DataReaderListener {
 public:
  // Waits until no callback of this listener runs.
  void waitIdle();

 protected:
  // Marks a callback of `reader` on the calling thread while it lives.
  class CallbackScope {
   public:
    CallbackScope(TrackedReaderListener& listener, const fdds::DataReader* reader);
    ~CallbackScope();
    CallbackScope(const CallbackScope&) = delete;
    CallbackScope& operator=(const CallbackScope&) = delete;

   private:
    TrackedReaderListener& listener_;
    const fdds::DataReader* previous_;
  };

 private:
  std::mutex mutex_;
  std::condition_variable idle_;
  int running_ = 0;
};

// What a deleter logs on: the owner's logger and the text before the code ("... code:").
struct DeletionReport {
  log4cplus::Logger logger;
  std::string failureText;
};

// The acknowledgment wait before a writer or publisher is deleted: none when `milliseconds` is 0
// or below; a failed wait is logged at WARN with `failureText` (ending in " code:") + the code.
struct AcknowledgmentWait {
  std::int64_t milliseconds;
  std::string failureText;
};

// Topics are counted by their users in the process: each holder below is one user, and the last
// one to let go deletes the topic through the participant (code 4, still in use, is no failure).
// Both are called with g_getTopicMutex held, around the find-or-create; a topic is let go without
// it (the deletion takes it).
//
// A topic just created: its first user, whose report the deletion uses.
TopicPtr holdCreatedTopic(fdds::Topic* topic, ParticipantPtr participant, DeletionReport report);
// A topic found registered: one more user when the binding counts it, else (a topic made outside
// the binding) shared and never deleted.
TopicPtr holdFoundTopic(fdds::Topic* topic, ParticipantPtr participant);

PublisherPtr holdPublisher(fdds::Publisher* publisher, ParticipantPtr participant, AcknowledgmentWait wait,
                           DeletionReport report);
WriterPtr holdWriter(fdds::DataWriter* writer, PublisherPtr publisher, TopicPtr topic, AcknowledgmentWait wait,
                     DeletionReport report);
SubscriberPtr holdSubscriber(fdds::Subscriber* subscriber, ParticipantPtr participant, DeletionReport report);
// `listener` (may be null) lives as long as the reader, so that a callback the library is still
// running after the listener was detached never finds it gone.
ReaderPtr holdReader(fdds::DataReader* reader, SubscriberPtr subscriber, TopicPtr topic,
                     std::shared_ptr<TrackedReaderListener> listener, DeletionReport report);
ReadConditionPtr holdReadCondition(fdds::ReadCondition* condition, ReaderPtr reader, DeletionReport report);

}  // namespace vantor::corla::dds::detail::ps
