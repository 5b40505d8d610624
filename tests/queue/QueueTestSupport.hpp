#pragma once
// Shared helpers of the queue tests: a queue core fed with injected clock values, filters, and
// accessors that turn results into plain values.

#include <memory>
#include <set>
#include <vector>

#include "Reading.hpp"
#include "corla/ps/queue/detail/QueuedSubscriberImpl.hpp"
#include "vantor/corla/util/util.hpp"

namespace queue_test {

namespace ps = vantor::corla::ps;
namespace qos = vantor::corla::qos;
namespace util = vantor::corla::util;

using Filter = ps::DataEventFilter<Reading>;
using EventVector = std::vector<std::shared_ptr<ps::DataEvent<Reading>>>;

template <class ST = ReadingImpl>
using Core = ps::queue::detail::QueuedSubscriberImpl<Reading, ST>;

template <class ST = ReadingImpl>
std::shared_ptr<Core<ST>> makeCore(const qos::QoSList& list = {}) {
  return std::make_shared<Core<ST>>(list);
}

inline double seconds(long millis) { return util::timestampToDouble(millis); }

// A sample on `channel`, stamped `ageMs` before `now`, arriving at `now`.
template <class ST = ReadingImpl>
void deliver(Core<ST>& core, double value, long now = util::currentTimeMillis(), long ageMs = 0, int channel = 0) {
  core.newData(std::make_unique<ST>(channel, value), seconds(now - ageMs), 1, now);
}

template <class ST = ReadingImpl>
void deliverNotAlive(Core<ST>& core, long now = util::currentTimeMillis()) {
  core.newData(nullptr, 0.0, 0, now);
}

inline Filter filterOf(ps::InstanceState state = ps::ANY_INSTANCE_STATE, std::set<ps::InstanceEvent> events = {}) {
  return Filter(nullptr, state, std::move(events));
}

inline std::vector<double> valuesOf(const std::vector<std::shared_ptr<Reading>>& samples) {
  std::vector<double> values;
  for (const auto& sample : samples) values.push_back(sample->getValue());
  return values;
}

// Every queued event, in order, taken with a non-blocking readDataEvents.
template <class ST = ReadingImpl>
EventVector drainEvents(Core<ST>& core) {
  EventVector events;
  core.readDataEvents(filterOf(), events, 0, std::chrono::milliseconds(0));
  return events;
}

}  // namespace queue_test
