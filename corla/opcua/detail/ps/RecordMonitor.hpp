#pragma once
// Monitored items on every node of a record, compiled once for every record. A record of one node is
// delivered from each notification; a record of several nodes is read in full (through its reader)
// after a burst of notifications, so that it is consistent and carries its newest time.

#include <memory>
#include <string>
#include <vector>

#include "corla/opcua/detail/ps/RecordFeed.hpp"
#include "corla/opcua/detail/ps/RecordReader.hpp"
#include "vantor/corla/opcua/OpcUaClient.hpp"
#include "vantor/corla/util/LogRateLimit.hpp"
#include "vantor/corla/util/logging.hpp"

namespace vantor::corla::opcua::detail::ps {

class RecordMonitor {
 public:
  // `reader`: the reader that triggered reads go through (more than one node), else null.
  // `watchConnection`: a lost connection is reported as "not alive" (the queued subscriber).
  // The client calls back on its callback thread until this object is destroyed.
  RecordMonitor(std::shared_ptr<FeedLink> link, OpcUaClient& client, const std::vector<NodeIdPtr>& nodeIds,
                double samplingIntervalMs, std::shared_ptr<RecordReader> reader, bool watchConnection, std::string id);
  // Unregisters every callback; waits for one that is running on another thread.
  ~RecordMonitor();
  RecordMonitor(const RecordMonitor&) = delete;
  RecordMonitor& operator=(const RecordMonitor&) = delete;

 private:
  void onMonitoredDataChange(std::size_t node, const UA_DataValue& value);
  void onConnectionStatusChange(bool connected);
  void reportNotAlive();

  log4cplus::Logger logger_;
  const std::shared_ptr<FeedLink> link_;
  const std::shared_ptr<RecordReader> reader_;
  const std::string id_;
  std::vector<std::string> nodeTexts_;
  // A server can send bad notifications many times a second: each kind of line is rate-limited.
  util::LogRateLimit refusedLog_;
  util::LogRateLimit badValueLog_;
  util::LogRateLimit conversionLog_;
  util::LogRateLimit callbackLog_;
  // Last, so that they go first: no callback runs once the members above are being destroyed.
  OpcUaClient::ConnectionHandle connection_;
  std::vector<OpcUaClient::MonitoredItemHandle> items_;
};

}  // namespace vantor::corla::opcua::detail::ps
