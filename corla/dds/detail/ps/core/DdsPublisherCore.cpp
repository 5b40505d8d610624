/*
 * Writes samples to a DDS topic, either for whatever instance the sample belongs to or for one
 * instance registered beforehand. An instance publisher holds a share of its parent, gets the
 * topic through it and makes its own DDS publisher and writer. The parent keeps plain pointers to
 * its instance publishers, so that closing it closes them before its own writer goes. The parent's
 * publish works on a share of the writer taken under a short lock, whereas an instance publisher
 * holds its mutex for the whole write.
 */
#include "corla/dds/detail/ps/core/DdsPublisherCore.hpp"

#include <log4cplus/loggingmacros.h>

#include "corla/CorlaException.hpp"
#include "corla/dds/compat/TopicDataType.hpp"
#include "corla/dds/detail/SourceTimestamp.hpp"
#include "corla/dds/detail/ps/core/Failures.hpp"
#include "vantor/corla/dds/TimeConversion.hpp"
#include "vantor/corla/util/util.hpp"

namespace vantor::corla::dds::detail::ps {

namespace {

using compat::dds::code;

constexpr const char* kAckWaitProperty = "dds.wait_for_ack.timeout_ms";

DeletionReport publisherReport(const char* text) { return {publisherLogger(), text}; }

// Writes `sample`, in the writer's data representation, for the given instance and time.
std::int32_t write(fdds::DataWriter& writer, compat::dds::DataRepresentationId_t representation, const void* sample,
                   const compat::rtps::InstanceHandle_t& handle, const double* sourceTimestamp) {
  // Lives until this function returns, so it covers the serialisation that takes place inside the
  // write calls below.
  compat::dds::DataRepresentationScope scope(representation);
  // The library takes the sample as void*; it only serialises it.
  void* data = const_cast<void*>(sample);
  if (sourceTimestamp == nullptr) return code(writer.write(data, handle));
  return code(writer.write_w_timestamp(data, handle, toDdsTime(*sourceTimestamp)));
}

}  // namespace

// The topic, the DDS publisher and the writer are built in that order because each later one needs
// the earlier. If a step throws, the destructor does not run and the holders made so far release
// what they own.
DdsPublisherCore::DdsPublisherCore(const std::string& uri, const qos::QoSList& qos, const Corla::Properties& properties,
                                   ParticipantPtr participant, fdds::TypeSupport type, std::shared_ptr<Corla> corla)
    : DdsBasePubSubCore(uri, qos, properties, std::move(participant), std::move(type)),
      ackWaitMs_(util::getLongProperty(properties, kAckWaitProperty, 5000)),
      corla_(std::move(corla)) {
  topic_ = createTopic(publisherReport("Failed to delete topic for dds publisher code:")).first;
  publisher_ =
      holdPublisher(createPublisher(), participant_, {ackWaitMs_, "Publisher waiting for acknowledgment failed code:"},
                    publisherReport("Failed to delete publisher code:"));
  writer_ = createWriter(publisher_, topic_, true, {ackWaitMs_, "Writer waiting for acknowledgment failed code:"});
  // Read back from the writer because a profile may have chosen it; publish hands it to every
  // write.
  representation_ = compat::dds::data_representation(writer_->get_qos());
  state_ = INITIALIZED;
  LOG4CPLUS_TRACE(publisherLogger(), "Publisher for " << uri_ << " created");
}

DdsPublisherCore::~DdsPublisherCore() {
  if (state_ != CLOSED) closeOpen();
  corla_.reset();
  {
    std::lock_guard<std::mutex> lock(writerMutex_);
    writer_.reset();
  }
  // Closing leaves the DDS publisher standing, so it goes here, after the writer that was made
  // from it.
  publisher_.reset();
  topic_.reset();
}

// Serves the publisher and its instance publishers alike. With a profile, the QoS comes from the
// profile alone and the entity's deadline is not applied.
WriterPtr DdsPublisherCore::createWriter(const PublisherPtr& publisher, const TopicPtr& topic, bool depth1000,
                                         AcknowledgmentWait wait) {
  fdds::DataWriter* writer = nullptr;
  if (usesProfile(ProfileType::DataWriter)) {
    const std::string profile = profileName(ProfileType::DataWriter);
    writer = publisher->create_datawriter_with_profile(topic.get(), profile, nullptr);
    if (writer == nullptr) raise(publisherLogger(), "Failed to create writer with profile:" + profile);
  } else {
    fdds::DataWriterQos qos;
    qos.history().kind = fdds::KEEP_ALL_HISTORY_QOS;
    if (depth1000) qos.history().depth = 1000;
    qos.endpoint().history_memory_policy = compat::rtps::DYNAMIC_RESERVE_MEMORY_MODE;
    // A deadline of 0 means none was given, and the library's default period, which is infinite,
    // then stays.
    if (deadlineMs_ > 0) {
      qos.deadline().period = ToDdsDurationT(std::chrono::milliseconds(deadlineMs_));
    }
    writer = publisher->create_datawriter(topic.get(), qos, nullptr);
    if (writer == nullptr) raise(publisherLogger(), "Failed to create writer");
  }
  return holdWriter(writer, publisher, topic, std::move(wait), publisherReport("Failed to delete data writer code:"));
}

WriterPtr DdsPublisherCore::currentWriter() const {
  std::lock_guard<std::mutex> lock(writerMutex_);
  return writer_;
}

void DdsPublisherCore::publish(const void* data, SampleOfEntity sampleOf, const std::chrono::milliseconds& timeout,
                               const double* sourceTimestamp) {
  checkState();
  if (timeout.count() < 0) throw CorlaException(withUri("Negative timeout given to publish", uri_));
  const void* sample = sampleOf(data);
  const WriterPtr writer = currentWriter();
  // A close() that slips in after the first check sets the state before it takes the writer away.
  // A null writer therefore means the state is CLOSED, and this call throws, so the dereference
  // below is not reached.
  if (!writer) checkState();  // closed meanwhile
  // The nil handle lets the library work out the instance from the key members of the sample.
  const auto result = write(*writer, representation_, sample, compat::dds::HANDLE_NIL, sourceTimestamp);
  if (result != compat::dds::RETCODE_OK) {
    raise(publisherLogger(), withCode(withUri("Writer failed to write for dds publisher", uri_), result), true);
  }
}

void DdsPublisherCore::close() {
  // One closer of those that race goes on; the others find it closed.
  if (state_.exchange(CLOSED) == CLOSED) return;
  closeOpen();
}

void DdsPublisherCore::closeOpen() {
  state_ = CLOSED;  // before the list is walked: an instance publisher added meanwhile is refused
  {
    // Holding the list mutex keeps the pointers valid, since an instance publisher being destroyed
    // has to wait for it in removeInstancePublisher. Its own mutex is taken inside this lock; its
    // destructor takes the two one after the other, not nested, so they cannot block each other.
    std::lock_guard<std::mutex> lock(listMutex_);
    for (auto* instance : instancePublishers_) instance->close();
  }
  WriterPtr writer;
  {
    std::lock_guard<std::mutex> lock(writerMutex_);
    writer.swap(writer_);
  }
  writer.reset();  // waits for acknowledgments, then deletes; outside the lock that publish takes
  topic_.reset();
}

void DdsPublisherCore::addInstancePublisher(InstanceDdsPublisherCore* instance) {
  // Under the list mutex, so that a concurrent close() either closes it or makes this refuse it.
  std::lock_guard<std::mutex> lock(listMutex_);
  checkState();
  instancePublishers_.push_back(instance);
}

// Does nothing when the pointer is not in the list, which is the case for an instance publisher
// that addInstancePublisher refused.
void DdsPublisherCore::removeInstancePublisher(InstanceDdsPublisherCore* instance) {
  std::lock_guard<std::mutex> lock(listMutex_);
  instancePublishers_.remove(instance);
}

// Does not enter the new object in the parent's list; that takes a separate addInstancePublisher
// call, which checks the parent's state again in case it was closed during this construction.
InstanceDdsPublisherCore::InstanceDdsPublisherCore(std::shared_ptr<DdsPublisherCore> parent, std::int64_t ackWaitMs,
                                                   const void* instanceSample)
    : parent_(std::move(parent)), ackWaitMs_(ackWaitMs) {
  parent_->checkState();
  topic_ = parent_->createTopic(publisherReport("Failed to delete topic for dds publisher code:")).first;
  publisher_ = holdPublisher(parent_->createPublisher(), parent_->participant_,
                             {ackWaitMs_, "Instance publisher waiting for acknowledgment failed code:"},
                             publisherReport("Failed to delete publisher code:"));
  writer_ = parent_->createWriter(publisher_, topic_, false,
                                  {ackWaitMs_, "Instance writer waiting for acknowledgment failed code:"});
  representation_ = compat::dds::data_representation(writer_->get_qos());
  handle_ = writer_->register_instance(const_cast<void*>(instanceSample));
  if (!handle_.isDefined()) raiseIllegalState(publisherLogger(), "Key instance not created");
}

// The DDS publisher and then the share of the parent go with the members afterwards, so the parent
// is still there for the removal from its list.
InstanceDdsPublisherCore::~InstanceDdsPublisherCore() {
  close();
  parent_->removeInstancePublisher(this);
}

// closed_ is a plain bool, so the caller must hold mutex_, as fillKey and publish do.
void InstanceDdsPublisherCore::checkOpen() const {
  if (closed_) raiseIllegalState(publisherLogger(), "InstancePublisher already closed");
}

void InstanceDdsPublisherCore::fillKey(void* sample) {
  std::lock_guard<std::mutex> lock(mutex_);
  checkOpen();
  const auto result = code(writer_->get_key_value(sample, handle_));
  if (result != compat::dds::RETCODE_OK)
    raise(publisherLogger(), withCode("Getting instance key failed", result), true);
}

void InstanceDdsPublisherCore::publish(const void* data, SampleOfEntity sampleOf,
                                       const std::chrono::milliseconds& timeout, const double* sourceTimestamp) {
  // Held until the write returns, so writes through one instance publisher follow one another and
  // close() cannot delete the writer under them.
  std::lock_guard<std::mutex> lock(mutex_);
  checkOpen();
  if (timeout.count() < 0) throw CorlaException("Negative timeout given to publish instance");
  const auto result = write(*writer_, representation_, sampleOf(data), handle_, sourceTimestamp);
  if (result != compat::dds::RETCODE_OK) raiseIllegalState(publisherLogger(), withCode("Publish failed", result), true);
}

// May run several times, called by the user, by the parent's close and by the destructor; only the
// first has an effect. The writer's wait for acknowledgments passes with mutex_ held, so a publish
// that arrives meanwhile blocks and is then refused.
void InstanceDdsPublisherCore::close() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (closed_) return;
  writer_.reset();
  topic_.reset();
  closed_ = true;
}

}  // namespace vantor::corla::dds::detail::ps
