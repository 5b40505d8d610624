#pragma once
// How the readers and monitors of a subscriber, which run on the transport's and the client's
// threads, reach the typed subscriber: through a link that the subscriber cuts when it closes.

#include <exception>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "vantor/corla/opcua/UaTypes.hpp"

namespace vantor::corla::opcua::detail::ps {

// A value read or monitored does not fit its member; anything else that a delivery raises comes
// from the application's callbacks.
class ConversionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A new entity filled from one value per member; ConversionError when a value does not fit.
template <class ST>
std::unique_ptr<ST> makeEntity(const UA_DataValue* values) {
  auto entity = std::make_unique<ST>();
  try {
    entity->setOpcUaDataValues(values);
  } catch (const std::exception& e) {
    throw ConversionError(e.what());
  }
  return entity;
}

// Implemented by each typed subscriber.
class RecordFeed {
 public:
  virtual ~RecordFeed() = default;
  // Makes a new record from one value per member and hands it on: ConversionError when a value
  // does not fit its member; otherwise what the application's callbacks let through.
  virtual void deliver(const UA_DataValue* values, double sourceTimestamp) = 0;
  // A sample without valid data (the queued subscriber only).
  virtual void deliverInvalid(double sourceTimestamp) = 0;
  // The source is no longer alive (the queued subscriber only).
  virtual void notAlive() = 0;
};

class FeedLink {
 public:
  void attach(std::weak_ptr<RecordFeed> feed) {
    std::lock_guard<std::mutex> lock(mutex_);
    feed_ = std::move(feed);
  }

  // No call starts after this has returned. A call under way runs to its end: it holds a share of
  // the subscriber, so nothing it uses goes meanwhile, and cutting never waits for it (a callback
  // may close its own subscriber).
  void cut() {
    std::lock_guard<std::mutex> lock(mutex_);
    feed_.reset();
  }

  // Calls f(feed) unless the link is cut; returns whether it did.
  template <class F>
  bool use(F&& f) {
    std::shared_ptr<RecordFeed> feed;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      feed = feed_.lock();
    }
    if (!feed) return false;
    Delivering mark;
    f(*feed);
    return true;
  }

  // Whether this thread is inside a call through some link (closing there must not wait for the
  // client's callbacks, which may be waiting for a lock this thread holds).
  static bool delivering() { return depth() > 0; }

 private:
  struct Delivering {
    Delivering() { ++depth(); }
    ~Delivering() { --depth(); }
  };
  static int& depth() {
    static thread_local int value = 0;
    return value;
  }

  std::mutex mutex_;
  std::weak_ptr<RecordFeed> feed_;
};

}  // namespace vantor::corla::opcua::detail::ps
