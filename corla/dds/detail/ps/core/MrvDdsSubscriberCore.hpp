#pragma once
// The most-recent-value subscriber of any structure type: a reader that keeps only the last sample,
// read without removing it. Its reader QoS are fixed: neither the profiles nor the QoS list apply.

#include <chrono>
#include <mutex>

#include "corla/dds/detail/ps/core/DdsBasePubSubCore.hpp"
#include "corla/dds/detail/ps/core/DdsSubscriberCore.hpp"

namespace vantor::corla::dds::detail::ps {

class MrvDdsSubscriberCore : public DdsBasePubSubCore {
 public:
  MrvDdsSubscriberCore(const std::string& uri, const qos::QoSList& qos, const Corla::Properties& properties,
                       ParticipantPtr participant, fdds::TypeSupport type);
  // Closes when open; then drops the reader, the DDS subscriber and the topic.
  ~MrvDdsSubscriberCore() override;

  // Sleeps the whole timeout, then visits every valid sample of an alive instance, leaving them in
  // the reader.
  void readMostRecent(const std::chrono::milliseconds& timeout, const SampleVisitor& visit);
  // Lets go of the reader and the topic; logs "MrvSubscriber already closed" at DEBUG when closed
  // before.
  void close();

 private:
  void release();

  // Declared in the reverse order of their release.
  TopicPtr topic_;
  SubscriberPtr subscriber_;
  mutable std::mutex readerMutex_;
  ReaderPtr reader_;
};

}  // namespace vantor::corla::dds::detail::ps
