#include <boost/asio/post.hpp>

#include "corla/opcua/detail/ps/Properties.hpp"
#include "corla/opcua/detail/ps/subscriber.hpp"

namespace vantor::corla::opcua::detail::ps {

namespace {

constexpr int kIdlePeriodMs = 1000;

}  // namespace

RecordSource::RecordSource(const OpcUaPubSubCore& core, bool queued, const std::string& readerId)
    : core_(core), queued_(queued), readerId_(readerId) {
  const Corla::Properties& properties = core.properties();
  if (queued) {
    poll_ = getCorlaProperty<bool>(properties, "opc.ps.usePollSubscriber", false);
    periodMs_ = getCorlaProperty<int>(properties, "opc.ps.pollingPeriodMs", 1000);
  } else {
    periodMs_ = getCorlaProperty<int>(properties, "opc.ps.pollingPeriodMs", 1000);
    poll_ = getCorlaProperty<bool>(properties, "opc.ps.usePollSubscriber", false);
  }
}

RecordSource::~RecordSource() { stop(); }

void RecordSource::start(const std::shared_ptr<RecordFeed>& feed) {
  link_->attach(feed);
  const std::shared_ptr<OpcUaCorla>& io = core_.corla();
  if (poll_) {
    reader_ = std::make_shared<RecordReader>(link_, core_.client(), core_.nodeIds(), io, periodMs_, readerId_, queued_);
    if (periodMs_ > 0) {
      reader_->startPeriodic();
    } else {
      reader_->setPeriod(kIdlePeriodMs);  // reads nothing at all
    }
    return;
  }
  if (core_.nodeIds().size() > 1) {
    // Serves the reads that changes trigger; never reads periodically.
    reader_ =
        std::make_shared<RecordReader>(link_, core_.client(), core_.nodeIds(), io, kIdlePeriodMs, readerId_, queued_);
  }
  monitor_ =
      std::make_unique<RecordMonitor>(link_, *core_.client(), core_.nodeIds(), periodMs_, reader_, queued_, readerId_);
}

void RecordSource::stop() {
  link_->cut();
  if (reader_) reader_->stop();
  if (!monitor_) return;
  if (FeedLink::delivering()) {
    // Unregistering waits for the client's callbacks, and one may be waiting for a lock that this
    // delivery holds: let a thread of the transport do it.
    std::shared_ptr<RecordMonitor> monitor(std::move(monitor_));
    boost::asio::post(core_.corla()->getIoContext(), [monitor] {});
  } else {
    monitor_.reset();
  }
}

}  // namespace vantor::corla::opcua::detail::ps
