#include "corla/dds/detail/ps/core/EntityHolders.hpp"

#include <functional>
#include <map>
#include <mutex>
#include <utility>

#include <log4cplus/loggingmacros.h>

#include "corla/dds/compat/ReturnCode.hpp"
#include "corla/dds/detail/ps/core/Failures.hpp"
#include "vantor/corla/dds/TopicMutex.hpp"
#include "vantor/corla/util/OwnedThreads.hpp"

namespace vantor::corla::dds::detail::ps {

namespace {

using compat::dds::code;

// The shared pointer of a new DDS entity; when it cannot be made, the entity is deleted at once.
template <class E, class D>
std::shared_ptr<E> hold(E* entity, D deleter) {
  try {
    return std::shared_ptr<E>(entity, deleter);
  } catch (...) {
    deleter(entity);
    throw;
  }
}

void report(const DeletionReport& report, std::int32_t result) {
  if (result != compat::dds::RETCODE_OK) reportError(report.logger, report.failureText + std::to_string(result));
}

// Milliseconds as a DDS duration, so that waits under a second are not cut to nothing.
::eprosima::fastrtps::Duration_t waitDuration(std::int64_t milliseconds) {
  return ::eprosima::fastrtps::Duration_t(static_cast<std::int32_t>(milliseconds / 1000),
                                          static_cast<std::uint32_t>(milliseconds % 1000) * 1000000u);
}

template <class E>
void waitForAcknowledgments(E& entity, const AcknowledgmentWait& wait, const log4cplus::Logger& logger) {
  if (wait.milliseconds <= 0) return;
  const auto result = code(entity.wait_for_acknowledgments(waitDuration(wait.milliseconds)));
  if (result != compat::dds::RETCODE_OK) LOG4CPLUS_WARN(logger, wait.failureText + std::to_string(result));
}

// The reader whose listener callback runs on this thread, if any.
thread_local const fdds::DataReader* callbackReader = nullptr;

// Work that cannot run where it arises (the deletion of a reader inside a callback of its own
// listener), run on a thread of its own that ends itself once done, or at the process's exit before
// the static objects go (see util::OwnedThreads).
class DeferredWork : public util::OwnedThreads {
 public:
  static void start(std::function<void()> work) {
    std::shared_ptr<DeferredWork> deferred(new DeferredWork(std::move(work)));
    startThreads(deferred, 1, [deferred] { deferred->run(); });
    {
      std::lock_guard<std::mutex> lock(deferred->startMutex_);
      deferred->started_ = true;
    }
    deferred->startedChanged_.notify_one();
  }

 private:
  explicit DeferredWork(std::function<void()> work) : work_(std::move(work)) {}

  void run() {
    work_();
    work_ = nullptr;
    // Ended from here once startThreads has let go of the thread, so that the two never meet.
    std::unique_lock<std::mutex> lock(startMutex_);
    startedChanged_.wait(lock, [this] { return started_; });
    lock.unlock();
    end();
  }
  void stopThreads() override {}  // the work returns by itself

  std::function<void()> work_;
  std::mutex startMutex_;
  std::condition_variable startedChanged_;
  bool started_ = false;
};

}  // namespace

void TrackedReaderListener::waitIdle() {
  std::unique_lock<std::mutex> lock(mutex_);
  idle_.wait(lock, [this] { return running_ == 0; });
}

TrackedReaderListener::CallbackScope::CallbackScope(TrackedReaderListener& listener, const fdds::DataReader* reader)
    : listener_(listener), previous_(callbackReader) {
  std::lock_guard<std::mutex> lock(listener_.mutex_);
  ++listener_.running_;
  callbackReader = reader;
}

TrackedReaderListener::CallbackScope::~CallbackScope() {
  callbackReader = previous_;
  {
    std::lock_guard<std::mutex> lock(listener_.mutex_);
    --listener_.running_;
  }
  listener_.idle_.notify_all();
}

namespace {

// The users of each topic the binding created, guarded by g_getTopicMutex. Never destroyed, so that
// a topic let go during the process's exit still finds it.
struct TopicUsers {
  std::size_t count = 0;
  DeletionReport report;
};
std::map<const fdds::Topic*, TopicUsers>& topicUsers() {
  static auto* users = new std::map<const fdds::Topic*, TopicUsers>();
  return *users;
}

// One user of a counted topic; the last one deletes it. The deletion holds the topic mutex, so that
// no entity finds the topic in between; that mutex is held elsewhere only around a find-or-create,
// never while waiting for a lock of the library's endpoints, so this may run on a listener thread.
class TopicUser {
 public:
  TopicUser(fdds::Topic* topic, ParticipantPtr participant) : topic_(topic), participant_(std::move(participant)) {}
  TopicUser(const TopicUser&) = delete;
  TopicUser& operator=(const TopicUser&) = delete;
  ~TopicUser() {
    if (!counted_) return;
    std::lock_guard<std::mutex> lock(g_getTopicMutex);
    auto& users = topicUsers();
    const auto it = users.find(topic_);
    if (it == users.end() || --it->second.count > 0) return;
    const DeletionReport deletion = std::move(it->second.report);
    users.erase(it);
    const auto result = code(participant_->delete_topic(topic_));
    if (result != compat::dds::RETCODE_PRECONDITION_NOT_MET) report(deletion, result);
  }

  // Counts this user once the shared pointer that owns it exists: from then on it lets go by itself.
  void count(TopicUsers& users) {
    ++users.count;
    counted_ = true;
  }

 private:
  fdds::Topic* const topic_;
  const ParticipantPtr participant_;
  bool counted_ = false;
};

}  // namespace

TopicPtr holdCreatedTopic(fdds::Topic* topic, ParticipantPtr participant, DeletionReport deletion) {
  std::shared_ptr<TopicUser> user;
  try {
    user = std::make_shared<TopicUser>(topic, participant);
    user->count(topicUsers()[topic] = TopicUsers{0, std::move(deletion)});
  } catch (...) {
    topicUsers().erase(topic);
    participant->delete_topic(topic);
    throw;
  }
  return TopicPtr(std::move(user), topic);
}

TopicPtr holdFoundTopic(fdds::Topic* topic, ParticipantPtr participant) {
  const auto it = topicUsers().find(topic);
  if (it == topicUsers().end()) return hold(topic, [participant = std::move(participant)](fdds::Topic*) {});
  auto user = std::make_shared<TopicUser>(topic, std::move(participant));
  user->count(it->second);
  return TopicPtr(std::move(user), topic);
}

PublisherPtr holdPublisher(fdds::Publisher* publisher, ParticipantPtr participant, AcknowledgmentWait wait,
                           DeletionReport deletion) {
  return hold(publisher, [participant = std::move(participant), wait = std::move(wait),
                          deletion = std::move(deletion)](fdds::Publisher* p) {
    waitForAcknowledgments(*p, wait, deletion.logger);
    report(deletion, code(participant->delete_publisher(p)));
  });
}

WriterPtr holdWriter(fdds::DataWriter* writer, PublisherPtr publisher, TopicPtr topic, AcknowledgmentWait wait,
                     DeletionReport deletion) {
  return hold(writer, [publisher = std::move(publisher), topic = std::move(topic), wait = std::move(wait),
                       deletion = std::move(deletion)](fdds::DataWriter* w) {
    waitForAcknowledgments(*w, wait, deletion.logger);
    report(deletion, code(publisher->delete_datawriter(w)));
  });
}

SubscriberPtr holdSubscriber(fdds::Subscriber* subscriber, ParticipantPtr participant, DeletionReport deletion) {
  return hold(subscriber, [participant = std::move(participant), deletion = std::move(deletion)](fdds::Subscriber* s) {
    report(deletion, code(participant->delete_subscriber(s)));
  });
}

ReaderPtr holdReader(fdds::DataReader* reader, SubscriberPtr subscriber, TopicPtr topic,
                     std::shared_ptr<TrackedReaderListener> listener, DeletionReport deletion) {
  return hold(reader, [subscriber = std::move(subscriber), topic = std::move(topic), listener = std::move(listener),
                       deletion = std::move(deletion)](fdds::DataReader* r) {
    auto remove = [subscriber, topic, listener, deletion, r] {
      if (listener) listener->waitIdle();
      report(deletion, code(subscriber->delete_datareader(r)));
    };
    if (callbackReader != r) return remove();
    try {
      DeferredWork::start(remove);
    } catch (const std::exception& e) {
      reportError(deletion.logger, std::string("Failed to start the deletion of a DDS data reader: ") + e.what());
    }
  });
}

ReadConditionPtr holdReadCondition(fdds::ReadCondition* condition, ReaderPtr reader, DeletionReport deletion) {
  return hold(condition, [reader = std::move(reader), deletion = std::move(deletion)](fdds::ReadCondition* c) {
    report(deletion, code(reader->delete_readcondition(c)));
  });
}

}  // namespace vantor::corla::dds::detail::ps
