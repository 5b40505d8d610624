#pragma once
// In-process helpers of the publish/subscribe tests: entities made through the corla layer's
// creation by name on a transport of the test's choosing, their wire bytes, and a wait until a
// subscriber receives what a publisher sends.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "corla/rux/detail/ps/RuxDataEntity.hpp"
#include "kupolix/Kupolix.hpp"
#include "vantor/corla/CorlaTypeTraits.hpp"
#include "vantor/corla/ps/Publisher.hpp"
#include "vantor/corla/ps/Subscriber.hpp"
#include "vantor/corla/rux/RuxCorla.hpp"

namespace ruxps {

using namespace std::chrono_literals;
namespace ps = vantor::corla::ps;
using vantor::corla::Corla;
using vantor::corla::EntityKind;
using vantor::corla::qos::QoSList;
using vantor::corla::rux::detail::EventsHandler;
using vantor::corla::rux::detail::RuxCorla;

// The rux transport, recording the registrations its entities make; with `answers` false it
// confirms none of them.
class RecordingCorla : public RuxCorla {
 public:
  explicit RecordingCorla(bool answers = true) : answers_(answers) {}

  void registerPublisher(const std::string& endpoint, const std::string& identity, std::weak_ptr<EventsHandler> handler,
                         const Properties& properties) override {
    record("registerPublisher");
    if (answers_) RuxCorla::registerPublisher(endpoint, identity, handler, properties);
  }
  void unregisterPublisher(const std::string& endpoint, const std::string& identity,
                           std::weak_ptr<EventsHandler> handler) override {
    record(handler.expired() ? "unregisterPublisher, no handler" : "unregisterPublisher");
    RuxCorla::unregisterPublisher(endpoint, identity, handler);
  }
  void registerSubscriber(const std::string& uri, const std::string& topicFrame,
                          std::weak_ptr<EventsHandler> handler) override {
    record("registerSubscriber");
    if (answers_) RuxCorla::registerSubscriber(uri, topicFrame, handler);
  }
  void unregisterSubscriber(std::shared_ptr<zmq::socket_t> socket, std::weak_ptr<EventsHandler> handler) override {
    record(handler.expired() ? "unregisterSubscriber, no handler" : "unregisterSubscriber");
    RuxCorla::unregisterSubscriber(socket, handler);
  }

  std::vector<std::string> calls() {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }

  // The calls once there are `count` of them, or after a bounded wait: an entity released by the
  // test may be destroyed a moment later on the poller thread, which held it for an event.
  std::vector<std::string> calls(std::size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    recorded_.wait_for(lock, std::chrono::seconds(5), [&] { return calls_.size() >= count; });
    return calls_;
  }

 private:
  void record(const std::string& call) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      calls_.push_back(call);
    }
    recorded_.notify_all();
  }

  const bool answers_;
  std::mutex mutex_;
  std::condition_variable recorded_;
  std::vector<std::string> calls_;
};

template <class T>
using Traits = vantor::corla::CorlaTypeTraits<T, true>;

template <class T, template <class> class Interface>
std::unique_ptr<Interface<T>> create(Corla& corla, EntityKind kind, const std::string& uri, const QoSList& qos,
                                     const Corla::Properties& properties) {
  void* made = corla.createEntity(kind, Traits<T>::libraryName, Traits<T>::name, uri, qos, properties);
  return std::unique_ptr<Interface<T>>(static_cast<Interface<T>*>(made));
}

template <class T>
std::unique_ptr<ps::Publisher<T>> publisher(Corla& corla, const std::string& uri, const QoSList& qos = {},
                                            const Corla::Properties& properties = {}) {
  return create<T, ps::Publisher>(corla, EntityKind::Publisher, uri, qos, properties);
}

template <class T>
std::unique_ptr<ps::Subscriber<T>> subscriber(Corla& corla, const std::string& uri, const QoSList& qos = {},
                                              const Corla::Properties& properties = {}) {
  return create<T, ps::Subscriber>(corla, EntityKind::Subscriber, uri, qos, properties);
}

template <class T>
std::unique_ptr<ps::MrvSubscriber<T>> mrvSubscriber(Corla& corla, const std::string& uri, const QoSList& qos = {},
                                                    const Corla::Properties& properties = {}) {
  return create<T, ps::MrvSubscriber>(corla, EntityKind::MrvSubscriber, uri, qos, properties);
}

// Seconds since the epoch, as sample timestamps count them.
inline double nowSeconds() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Publisher URIs bind an ephemeral port; subscribers connect to the port the transport bound.
inline const std::string kAnyPort = "rux.ps://127.0.0.1:0";

inline std::string boundUri(RuxCorla& corla, const std::string& topic) {
  const std::string bound = corla.boundEndpoint("tcp://127.0.0.1:0");  // "tcp://127.0.0.1:<port>"
  EXPECT_FALSE(bound.empty()) << "no publisher endpoint bound";
  return "rux.ps://" + bound.substr(6) + topic;
}

// The protobuf bytes of a rux entity: equal bytes, equal members.
template <class T>
std::string wire(const T& entity) {
  std::string bytes;
  EXPECT_TRUE(dynamic_cast<const vantor::corla::rux::detail::ps::RuxDataEntity<T>&>(entity).toByteArray(bytes));
  return bytes;
}

template <class T>
std::string wire(const std::shared_ptr<T>& entity) {
  return entity ? wire(*entity) : std::string("<no entity>");
}

template <class T>
using Events = std::vector<std::shared_ptr<ps::DataEvent<T>>>;

// Waits (bounded) until `sub` receives what `pub` publishes, by publishing `sample` with a fresh
// source timestamp until one with that timestamp arrives; every event before it is read away, so
// the subscriber's queue is empty afterwards.
template <class T>
void connect(ps::Publisher<T>& pub, ps::Subscriber<T>& sub, const T& sample) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < deadline) {
    const double fence = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    pub.publish(fence, sample, 1s);
    Events<T> events;
    while (sub.readDataEvents(ps::DataEventFilter<T>(), events, 1, 50ms) == 1) {
      if (events.back()->getSourceTimestamp() == fence) return;
    }
  }
  FAIL() << "the subscriber received nothing";
}

// The same for a most-recent-value subscriber: afterwards it holds `sample`.
template <class T>
void connect(ps::Publisher<T>& pub, ps::MrvSubscriber<T>& sub, const T& sample) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < deadline) {
    pub.publish(sample, 1s);
    if (!sub.readMostRecent(20ms).empty()) return;
  }
  FAIL() << "the subscriber received nothing";
}

}  // namespace ruxps
