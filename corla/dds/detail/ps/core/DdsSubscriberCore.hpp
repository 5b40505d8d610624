#pragma once
// The DDS subscriber of any structure type: one data reader on a DDS subscriber of its own, its
// reads, loans, subscriptions, poll and readDataEvents. The typed templates of subscriber.hpp turn
// samples into data entities of the structure class.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "corla/dds/detail/ps/core/DdsBasePubSubCore.hpp"
#include "corla/dds/detail/ps/core/Samples.hpp"
#include "corla/dds/detail/ps/core/SubscriptionManager.hpp"

namespace vantor::corla::dds::detail::ps {

// Called with each sample a read hands out.
using SampleVisitor = std::function<void(const void* sample, const fdds::SampleInfo& info)>;
// Appends the data event of a sample (copying it) to the caller's vector.
using EventSink = SubscriptionManager::Deliver;

// A sample on loan from the reader, viewed by a loaned data entity; the reader stays alive until
// the loan is given back.
class LoanedSample {
 public:
  LoanedSample(ReaderPtr reader, std::shared_ptr<void> subscriber, std::string uri);
  // Gives the loan back when close() has not; a failure is only logged.
  ~LoanedSample();

  ReaderLoan& loan() { return loan_; }
  const void* sample() const { return loan_.sample(0); }
  // Gives the loan back once; std::runtime_error "Failed to return loan back to middle-layer. Uri:
  // ... code:N" when the library refuses, and the loan counts as still out.
  void close();

 private:
  ReaderLoan loan_;
  std::shared_ptr<void> subscriber_;
  const std::string uri_;
  bool returned_ = false;
};

class DdsSubscriberCore : public DdsBasePubSubCore {
 public:
  // Base construction, then the topic, the DDS subscriber and the reader (from the profiles or from
  // default QoS keeping up to 1000 samples), the subscription manager with the reader listener;
  // logs "Subscriber for <uri> created" at TRACE.
  DdsSubscriberCore(const std::string& uri, const qos::QoSList& qos, const Corla::Properties& properties,
                    ParticipantPtr participant, fdds::TypeSupport type, KeyOps keys);
  // Closes when open; then drops the manager, the reader, the DDS subscriber and the topic.
  ~DdsSubscriberCore() override;

  // Takes up to `count` samples (0: every sample there is) and visits those valid and fresh, in
  // the reader's order.
  void read(std::size_t count, const SampleVisitor& visit);
  // Takes one sample of the instance of `instanceSample`; visits it when valid and fresh. Raises
  // "Lookup instance key failed code:0" for a type whose key cannot be computed.
  void readInstance(const void* instanceSample, const SampleVisitor& visit);
  // One sample on loan (of the instance of `instanceSample` when given), or null when there is none
  // valid and fresh. `owner` is kept by the loan.
  std::unique_ptr<LoanedSample> loanedRead(const void* instanceSample, std::shared_ptr<void> owner);

  // Registers a subscription with the manager; its handle keeps `owner` alive.
  std::unique_ptr<::vantor::corla::ps::Subscription> subscribe(SubscriptionManager::Kind kind, FilterCore filter,
                                                               SubscriptionManager::Deliver deliver,
                                                               SubscriptionManager::Notify notify,
                                                               std::shared_ptr<void> owner);

  // Waits for samples until `timeout` is over and hands them to the synchronous subscriptions; the
  // number of samples taken. `count` limits each take (0: none).
  std::size_t poll(std::size_t count, const std::chrono::milliseconds& timeout);
  // Appends to the caller's events those of samples that match `filter`, until `count` (0: no
  // count), `timeout` (0: none) or both; how many it appended.
  std::size_t readDataEvents(const FilterCore& filter, const EventSink& append, std::size_t count,
                             const std::chrono::milliseconds& timeout);

  // Detaches the listener and ends the subscriptions, then lets go of the reader and the topic;
  // logs "Subscriber already closed" at DEBUG when closed before.
  void close();

 private:
  void createReader();
  ReaderPtr currentReader() const;
  std::shared_ptr<SubscriptionManager> currentManager() const;
  compat::rtps::InstanceHandle_t instanceHandle(const void* instanceSample);
  // Takes with `selection` until the reader has no more or `limit` samples (-1: no limit) are taken,
  // each take handed to `handle`; how many samples were taken.
  std::size_t takeAll(const ReaderPtr& reader, std::int32_t limit, const std::string& failure,
                      const std::function<void(const ReaderLoan&)>& handle);
  std::size_t readDataEventsCache(const ReaderPtr& reader, const FilterCore& filter, const EventSink& append,
                                  std::int32_t limit);
  std::size_t waitAndRead(const FilterCore& filter, const EventSink& append, std::size_t count,
                          const std::chrono::milliseconds& timeout);

  const KeyOps keys_;
  const Freshness freshness_;
  // Declared in the reverse order of their release.
  TopicPtr topic_;
  SubscriberPtr subscriber_;
  std::shared_ptr<SubscriptionReaderListener> listener_;
  mutable std::mutex entitiesMutex_;  // the reader and manager shares: reads take a share, close lets go
  ReaderPtr reader_;
  std::shared_ptr<SubscriptionManager> manager_;
};

}  // namespace vantor::corla::dds::detail::ps
