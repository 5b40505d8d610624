#pragma once
// The DDS publisher and the instance publisher of any structure type: one data writer each, on a
// DDS publisher of their own, writing the sample of a DDS data entity. The typed templates of
// publisher.hpp turn the structure class into that sample.

#include <chrono>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>

#include "corla/dds/compat/Types.hpp"
#include "corla/dds/detail/ps/core/DdsBasePubSubCore.hpp"

namespace vantor::corla::dds::detail::ps {

class InstanceDdsPublisherCore;

// The sample of the DDS data entity that `data` (an object of the structure class) is; an entity of
// another binding is refused with IllegalStateException, logged at ERROR.
using SampleOfEntity = const void* (*)(const void* data);

class DdsPublisherCore : public DdsBasePubSubCore {
 public:
  // Base construction, then the topic, the DDS publisher and the data writer; logs "Publisher for
  // <uri> created" at TRACE.
  DdsPublisherCore(const std::string& uri, const qos::QoSList& qos, const Corla::Properties& properties,
                   ParticipantPtr participant, fdds::TypeSupport type, std::shared_ptr<Corla> corla);
  // Closes when open; then drops the transport object, the writer, the DDS publisher and the topic.
  ~DdsPublisherCore() override;

  std::shared_ptr<Corla> getCorla() const { return corla_; }

  // Writes the sample of `data` (with `sourceTimestamp`, seconds since the Unix epoch, when given).
  // Refuses a closed entity, then a negative timeout, before the data is looked at.
  void publish(const void* data, SampleOfEntity sampleOf, const std::chrono::milliseconds& timeout,
               const double* sourceTimestamp);

  // Closes the instance publishers, then deletes the writer (after its acknowledgment wait) and
  // lets go of the topic; once.
  void close();

  // The instance publishers closed with this one; adding refuses a closed publisher.
  void addInstancePublisher(InstanceDdsPublisherCore* instance);
  void removeInstancePublisher(InstanceDdsPublisherCore* instance);

  std::int64_t acknowledgmentWaitMs() const { return ackWaitMs_; }

 private:
  friend class InstanceDdsPublisherCore;

  // A data writer from the data-writer profile, or from default QoS changed to keep all samples
  // (up to 1000 when `depth1000`), reserve memory dynamically and offer the entity's deadline.
  WriterPtr createWriter(const PublisherPtr& publisher, const TopicPtr& topic, bool depth1000, AcknowledgmentWait wait);
  WriterPtr currentWriter() const;
  void closeOpen();

  const std::int64_t ackWaitMs_;
  std::shared_ptr<Corla> corla_;
  // Declared in the reverse order of their release.
  TopicPtr topic_;
  PublisherPtr publisher_;
  mutable std::mutex writerMutex_;  // publish takes a share of the writer, so close never frees it under a write
  WriterPtr writer_;
  compat::dds::DataRepresentationId_t representation_ = compat::dds::XCDR_DATA_REPRESENTATION;
  std::mutex listMutex_;
  std::list<InstanceDdsPublisherCore*> instancePublishers_;
};

class InstanceDdsPublisherCore {
 public:
  // Finds the parent's topic, makes a DDS publisher and a writer of its own, and registers the
  // instance that `instanceSample` holds: IllegalStateException "Key instance not created" when
  // the library gives no handle (every type without key members).
  InstanceDdsPublisherCore(std::shared_ptr<DdsPublisherCore> parent, std::int64_t ackWaitMs,
                           const void* instanceSample);
  // Closes when open, leaves the parent's list, then drops the writer, the DDS publisher, the
  // topic and the parent.
  virtual ~InstanceDdsPublisherCore();
  InstanceDdsPublisherCore(const InstanceDdsPublisherCore&) = delete;
  InstanceDdsPublisherCore& operator=(const InstanceDdsPublisherCore&) = delete;

  std::shared_ptr<Corla> getCorla() const { return parent_->getCorla(); }
  // Fills the key members of `sample` from the registered instance.
  void fillKey(void* sample);
  void publish(const void* data, SampleOfEntity sampleOf, const std::chrono::milliseconds& timeout,
               const double* sourceTimestamp);
  void close();

 private:
  void checkOpen() const;

  std::shared_ptr<DdsPublisherCore> parent_;
  TopicPtr topic_;
  PublisherPtr publisher_;
  WriterPtr writer_;
  compat::rtps::InstanceHandle_t handle_;
  bool closed_ = false;
  mutable std::mutex mutex_;
  const std::int64_t ackWaitMs_;
  compat::dds::DataRepresentationId_t representation_ = compat::dds::XCDR_DATA_REPRESENTATION;
};

}  // namespace vantor::corla::dds::detail::ps
