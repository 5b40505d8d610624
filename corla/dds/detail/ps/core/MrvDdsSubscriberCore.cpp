/*
 * Keeps a DDS reader that stores the latest sample of an instance and shows it to a visitor
 * without consuming it. The constructor makes topic, subscriber and reader in that order, since
 * the reader is built from the other two. A read works on its own copy of the reader pointer, so a
 * close on another thread can empty the member meanwhile. close() and the destructor meet in
 * release(), which drops the reader before the topic.
 */
#include "corla/dds/detail/ps/core/MrvDdsSubscriberCore.hpp"

#include <thread>

#include <log4cplus/loggingmacros.h>

#include "corla/CorlaException.hpp"
#include "corla/dds/compat/ReturnCode.hpp"
#include "corla/dds/detail/ps/core/Failures.hpp"

namespace vantor::corla::dds::detail::ps {

MrvDdsSubscriberCore::MrvDdsSubscriberCore(const std::string& uri, const qos::QoSList& qos,
                                           const Corla::Properties& properties, ParticipantPtr participant,
                                           fdds::TypeSupport type)
    : DdsBasePubSubCore(uri, qos, properties, std::move(participant), std::move(type)) {
  topic_ = createTopic({subscriberLogger(), withUri("Failed to delete topic for Mrv dds subscriber.", uri_) + " code:"})
               .first;
  subscriber_ = createSubscriber({subscriberLogger(), "Failed to delete a DDS subscriber for dds subscriber code:"});
  fdds::DataReaderQos readerQos;
  readerQos.history().kind = fdds::KEEP_LAST_HISTORY_QOS;
  // Depth counts per instance: after values 1, 2 and 3 for one key the reader holds 3, while
  // another key keeps its own latest value.
  readerQos.history().depth = 1;
  readerQos.endpoint().history_memory_policy = compat::rtps::DYNAMIC_REUSABLE_MEMORY_MODE;
  fdds::DataReader* reader = subscriber_->create_datareader(topic_.get(), readerQos, nullptr);
  if (reader == nullptr)
    raise(subscriberLogger(), withUri("Failed to create data reader for Mrv dds subscriber.", uri_));
  reader_ =
      holdReader(reader, subscriber_, topic_, nullptr,
                 {subscriberLogger(), withUri("Failed to delete datareader for Mrv dds subscriber.", uri_) + " code:"});
  state_ = INITIALIZED;
}

MrvDdsSubscriberCore::~MrvDdsSubscriberCore() {
  if (state_ != CLOSED) release();
}

void MrvDdsSubscriberCore::readMostRecent(const std::chrono::milliseconds& timeout, const SampleVisitor& visit) {
  checkState();
  if (timeout.count() < 0) {
    throw CorlaException(withUri("Negative timeout given to Mrv subscriber readMostRecent.", uri_));
  }
  if (timeout.count() > 0) std::this_thread::sleep_for(timeout);
  ReaderPtr reader;
  {
    // The lock covers just the pointer copy, so close() need not wait for the visitor; the copy
    // keeps the reader alive while its samples are on loan.
    std::lock_guard<std::mutex> lock(readerMutex_);
    reader = reader_;
  }
  // release() empties reader_ after state_ has become CLOSED, so a null copy means checkState now
  // meets the closed state.
  if (!reader) checkState();  // closed while sleeping
  ReaderLoan loan(reader, subscriberLogger(),
                  "Reader failed to return loaned data back to the middle-layer for Mrv dds subscriber code:");
  // Sample states stay at ANY, so a sample seen by an earlier call is visited again until a newer
  // one replaces it.
  SampleSelection selection;
  selection.instanceStates = fdds::ALIVE_INSTANCE_STATE;
  const auto result = loan.read(selection);
  if (result == compat::dds::RETCODE_NO_DATA) return;
  if (result != compat::dds::RETCODE_OK) {
    raise(subscriberLogger(), withCode(withUri("Read failed for Mrv dds subscriber.", uri_), result), true);
  }
  for (std::int32_t i = 0; i < loan.length(); ++i) {
    // A sample without valid data has nothing to copy.
    if (loan.info(i).valid_data) visit(loan.sample(i), loan.info(i));
  }
}

void MrvDdsSubscriberCore::close() {
  // One closer of those that race goes on; the others find it closed.
  if (state_.exchange(CLOSED) == CLOSED) {
    LOG4CPLUS_DEBUG(subscriberLogger(), "MrvSubscriber already closed");
    return;
  }
  release();
}

void MrvDdsSubscriberCore::release() {
  state_ = CLOSED;
  ReaderPtr reader;
  {
    std::lock_guard<std::mutex> lock(readerMutex_);
    reader.swap(reader_);
  }
  reader.reset();
  topic_.reset();
}

}  // namespace vantor::corla::dds::detail::ps
