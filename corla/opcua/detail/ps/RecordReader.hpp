#pragma once
// Full reads of a record's nodes, compiled once for every record: periodic (poll mode) or triggered
// by monitored changes (monitor mode with more than one node), each delivered through the feed link
// unless its values and source times are those of the last delivery.
//
// All its work runs on a strand of the transport object's I/O context and never waits there: a read
// ends with its answer or its own time-out, whichever comes first, so one slow server does not hold
// up the readers of other servers.

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include "corla/opcua/detail/ps/RecordFeed.hpp"
#include "vantor/corla/opcua/OpcUaClient.hpp"
#include "vantor/corla/opcua/OpcUaCorla.hpp"
#include "vantor/corla/util/LogRateLimit.hpp"
#include "vantor/corla/util/logging.hpp"

namespace vantor::corla::opcua::detail::ps {

class RecordReader : public std::enable_shared_from_this<RecordReader> {
 public:
  // `queued`: a time-out is logged and every failure is reported as "not alive"; otherwise (the
  // most-recent-value subscriber) failures leave the held value alone. `id` names the reader in logs.
  // The reader keeps the transport object, whose I/O context runs its timers, for as long as it
  // lives: an answer that the client completes late may hold the reader past its subscriber.
  RecordReader(std::shared_ptr<FeedLink> link, std::shared_ptr<OpcUaClient> client, std::vector<NodeIdPtr> nodeIds,
               std::shared_ptr<OpcUaCorla> corla, int periodMs, std::string id, bool queued);

  int period() const { return periodMs_; }
  void setPeriod(int periodMs) { periodMs_ = periodMs; }

  // Reads now, then again one period after each read has ended.
  void startPeriodic();
  // Any thread: one read 1 ms after the last of a burst of triggers, timing out after 1000 ms.
  void trigger();
  // Any thread: the next good read is delivered even if its values are unchanged (after the source
  // was reported not alive, its return must show).
  void forgetLastDelivery();
  // Any thread: no read starts afterwards; a read under way ends without delivering.
  void stop();

 private:
  void poll(std::chrono::milliseconds timeout, bool periodic);
  void armPeriod();
  void onTimedOut();
  void onAnswer(future<UaCpp<UA_ReadResponse>>& answer);
  void deliver(const UA_DataValue* values, double sourceTimestamp);
  void reportNotAlive();
  bool isNew(const UA_ReadResponse& response);

  log4cplus::Logger logger_;
  const std::shared_ptr<OpcUaCorla> corla_;
  const std::shared_ptr<FeedLink> link_;
  const std::shared_ptr<OpcUaClient> client_;
  const std::vector<NodeIdPtr> nodeIds_;  // the read-value ids borrow them
  const std::vector<UA_ReadValueId> readValueIds_;
  const std::string id_;
  const bool queued_;
  std::atomic<int> periodMs_;
  std::atomic<bool> stopped_{false};

  boost::asio::strand<boost::asio::io_context::executor_type> strand_;
  boost::asio::steady_timer periodTimer_;
  boost::asio::steady_timer triggerTimer_;

  // A server can fail every read, many times a second: each kind of line is rate-limited.
  util::LogRateLimit timedOutLog_;
  util::LogRateLimit serviceLog_;
  util::LogRateLimit countLog_;
  util::LogRateLimit nodeLog_;
  util::LogRateLimit conversionLog_;
  util::LogRateLimit callbackLog_;

  // On the strand only.
  bool delivered_ = false;
  std::string lastDelivery_;  // the values and source times of the last delivery, as bytes
  std::string readNow_;       // the same of the read at hand
};

}  // namespace vantor::corla::opcua::detail::ps
