#include "corla/dds/detail/ps/core/EntityHolders.hpp"

#include <mutex>
#include <thread>
#include <utility>

#include <log4cplus/loggingmacros.h>

#include "corla/dds/compat/ReturnCode.hpp"
#include "corla/dds/detail/ps/core/Failures.hpp"
#include "vantor/corla/dds/TopicMutex.hpp"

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

TopicPtr holdCreatedTopic(fdds::Topic* topic, ParticipantPtr participant, DeletionReport deletion) {
  return hold(topic, [participant = std::move(participant), deletion = std::move(deletion)](fdds::Topic* t) {
    std::lock_guard<std::mutex> lock(g_getTopicMutex);
    const auto result = code(participant->delete_topic(t));
    if (result != compat::dds::RETCODE_PRECONDITION_NOT_MET) report(deletion, result);
  });
}

TopicPtr holdFoundTopic(fdds::Topic* topic, ParticipantPtr participant) {
  return hold(topic, [participant = std::move(participant)](fdds::Topic*) {});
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
      std::thread(remove).detach();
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
