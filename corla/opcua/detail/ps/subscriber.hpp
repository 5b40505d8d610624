#pragma once
// The queued subscriber of a record and the delegator that the Subscriber factory hands out. Values
// come from periodic full reads (poll mode) or from monitored items (monitor mode); the queue
// machinery does everything after that.

#include <atomic>
#include <memory>
#include <string>

#include <boost/asio/post.hpp>

#include "corla/opcua/detail/ps/RecordFeed.hpp"
#include "corla/opcua/detail/ps/RecordMonitor.hpp"
#include "corla/opcua/detail/ps/RecordReader.hpp"
#include "corla/opcua/detail/ps/basePubSub.hpp"
#include "corla/ps/SubscriberDelegator.hpp"
#include "corla/ps/queue/QueuedSubscriber.hpp"

namespace vantor::corla::opcua::detail::ps {

// Starts and stops the reader and the monitor of a subscriber of either kind, compiled once.
class RecordSource {
 public:
  // Reads "opc.ps.usePollSubscriber" and "opc.ps.pollingPeriodMs" (the queued subscriber in this
  // order, the most-recent-value subscriber the other way round); a bad value raises there.
  RecordSource(const OpcUaPubSubCore& core, bool queued, const std::string& readerId);
  // Stops reading unless stopped already.
  ~RecordSource();

  // Connects the source to its subscriber and starts reading.
  void start(const std::shared_ptr<RecordFeed>& feed);
  // No delivery starts once this has returned. Closing from inside a delivery leaves the wait for the
  // client's callbacks to the transport's threads.
  void stop();

 private:
  const OpcUaPubSubCore& core_;
  const bool queued_;
  bool poll_ = false;
  int periodMs_ = 1000;
  const std::string readerId_;
  const std::shared_ptr<FeedLink> link_ = std::make_shared<FeedLink>();
  std::shared_ptr<RecordReader> reader_;
  std::unique_ptr<RecordMonitor> monitor_;
};

template <class T, class ST>
class OpcUaSubscriber : public ::vantor::corla::ps::queue::QueuedSubscriber<T, ST>,
                        public std::enable_shared_from_this<OpcUaSubscriber<T, ST>>,
                        public OpcUaBasePubSub<T, ST>,
                        private RecordFeed {
  using Queue = ::vantor::corla::ps::queue::QueuedSubscriber<T, ST>;

 public:
  OpcUaSubscriber(const std::string& uri, const qos::QoSList& qos, const Corla::Properties& properties,
                  const std::shared_ptr<OpcUaCorla>& corla)
      : Queue(qos),
        OpcUaBasePubSub<T, ST>(uri, qos, properties, corla),
        source_(*this, true, this->describeNodes("OpcUaSubscriber for nodes")) {
    LOG4CPLUS_TRACE(util::getLogger("tevra.corla.opcua.subscriber"), "Subscriber for " << uri << " created");
  }

  ~OpcUaSubscriber() override { source_.stop(); }

  // Starts reading; called by the factory once the subscriber is shared.
  void start() { source_.start(std::shared_ptr<RecordFeed>(this->shared_from_this(), static_cast<RecordFeed*>(this))); }

  // Stops reading, then closes the queue: reads refuse from then on. A second close raises.
  void close() override {
    this->markClosed();
    source_.stop();
    Queue::close();
  }

 private:
  void deliver(const UA_DataValue* values, double sourceTimestamp) override {
    this->newData(makeEntity<ST>(values), sourceTimestamp, 1);
  }
  void deliverInvalid(double sourceTimestamp) override { this->newData(nullptr, sourceTimestamp, 1); }
  void notAlive() override { this->newData(nullptr, 0.0, 0); }

  RecordSource source_;
};

template <class T, class ST>
class OpcUaSubscriberDelegator : public ::vantor::corla::ps::SubscriberDelegator<T, OpcUaSubscriber<T, ST>> {
 public:
  using ::vantor::corla::ps::SubscriberDelegator<T, OpcUaSubscriber<T, ST>>::SubscriberDelegator;
};

}  // namespace vantor::corla::opcua::detail::ps
