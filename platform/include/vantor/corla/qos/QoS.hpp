#pragma once
// Quality-of-service objects: one family for publish/subscribe and request/reply.

#include <chrono>
#include <memory>
#include <vector>

namespace vantor::corla::qos {

class QoS {
 public:
  virtual ~QoS() = default;
};

// A millisecond duration; the last one of a kind in a list applies.
class DurationQoS : public QoS {
 public:
  explicit DurationQoS(std::chrono::milliseconds value) : value_(value) {}
  std::chrono::milliseconds get() const { return value_; }

 private:
  std::chrono::milliseconds value_;
};

class Deadline : public DurationQoS {
 public:
  using DurationQoS::DurationQoS;
};

class Latency : public DurationQoS {
 public:
  using DurationQoS::DurationQoS;
};

// How long a request/reply client waits for a reply.
class ReplyTime : public DurationQoS {
 public:
  using DurationQoS::DurationQoS;
};

using QoSList = std::vector<std::shared_ptr<QoS>>;

// The last entry of type Q in the list, or null.
template <class Q>
std::shared_ptr<const Q> findLast(const QoSList& list) {
  for (auto it = list.rbegin(); it != list.rend(); ++it) {
    if (auto q = std::dynamic_pointer_cast<const Q>(*it)) return q;
  }
  return nullptr;
}

}  // namespace vantor::corla::qos

namespace vantor::corla::ps::qos {
using vantor::corla::qos::Deadline;
using vantor::corla::qos::Latency;
using vantor::corla::qos::QoS;
using vantor::corla::qos::QoSList;
}  // namespace vantor::corla::ps::qos

namespace vantor::corla::rr::qos {
using vantor::corla::qos::QoS;
using vantor::corla::qos::QoSList;
using vantor::corla::qos::ReplyTime;
}  // namespace vantor::corla::rr::qos
