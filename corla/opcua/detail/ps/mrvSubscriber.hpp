/*
 * Holds the newest record that a RecordSource polls or monitors. The source calls back through the
 * private RecordFeed base, where deliver builds an entity from the values and puts it in the
 * store. The source is created as not queued, so a failed read leaves the held record in place.
 * Nothing arrives until start is called.
 */
#pragma once
// The most-recent-value subscriber of a record and the delegator that the MrvSubscriber factory hands
// out: the latest record read or monitored is held for readMostRecent.

#include <memory>
#include <string>

#include "corla/opcua/detail/ps/subscriber.hpp"
#include "corla/ps/MrvSubscriberDelegator.hpp"
#include "corla/ps/queue/MapMrvSubscriber.hpp"

namespace vantor::corla::opcua::detail::ps {

template <class T, class ST>
class OpcUaMrvSubscriber : public ::vantor::corla::ps::queue::MapMrvSubscriber<T, ST>,
                           public std::enable_shared_from_this<OpcUaMrvSubscriber<T, ST>>,
                           public OpcUaBasePubSub<T, ST>,
                           private RecordFeed {
  using Store = ::vantor::corla::ps::queue::MapMrvSubscriber<T, ST>;

 public:
  OpcUaMrvSubscriber(const std::string& uri, const qos::QoSList& qos, const Corla::Properties& properties,
                     const std::shared_ptr<OpcUaCorla>& corla)
      : OpcUaBasePubSub<T, ST>(uri, qos, properties, corla),
        source_(*this, false, this->describeNodes("OpcUaMrvDataPoller for nodes")) {
    LOG4CPLUS_TRACE(util::getLogger("tevra.corla.opcua.subscriber"), "MrvSubscriber for " << uri << " created");
  }

  ~OpcUaMrvSubscriber() override { source_.stop(); }

  // The aliasing pointer shares ownership of the whole subscriber while pointing at its private
  // base. A shared_ptr must already own the object, so this cannot be done in the constructor.
  void start() { source_.start(std::shared_ptr<RecordFeed>(this->shared_from_this(), static_cast<RecordFeed*>(this))); }

  void close() override {
    this->markClosed();
    source_.stop();
    Store::close();
  }

 private:
  void deliver(const UA_DataValue* values, double) override { this->newData(makeEntity<ST>(values)); }
  // RecordMonitor calls this when a value does not convert; doing nothing keeps the last good
  // record readable.
  void deliverInvalid(double) override {}
  // Also reached without queueing, from a single-node monitor that gets a bad status.
  void notAlive() override {}

  RecordSource source_;
};

template <class T, class ST>
class OpcUaMrvSubscriberDelegator : public ::vantor::corla::ps::MrvSubscriberDelegator<T, OpcUaMrvSubscriber<T, ST>> {
 public:
  using ::vantor::corla::ps::MrvSubscriberDelegator<T, OpcUaMrvSubscriber<T, ST>>::MrvSubscriberDelegator;
};

}  // namespace vantor::corla::opcua::detail::ps
