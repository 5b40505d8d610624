/*
 * Turns the client's data-change and connection callbacks into calls on a record's feed. With a
 * reader, a change only triggers a full read and the reader delivers the result; without one, the
 * notification itself is checked, stamped and delivered through the link. What the feed throws is
 * caught and logged here, so that it does not travel back into the client's callback code.
 */
#include "corla/opcua/detail/ps/RecordMonitor.hpp"

#include <exception>

#include "vantor/corla/opcua/DataValues.hpp"
#include "vantor/corla/util/util.hpp"

namespace vantor::corla::opcua::detail::ps {

RecordMonitor::RecordMonitor(std::shared_ptr<FeedLink> link, OpcUaClient& client, const std::vector<NodeIdPtr>& nodeIds,
                             double samplingIntervalMs, std::shared_ptr<RecordReader> reader, bool watchConnection,
                             std::string id)
    : logger_(util::getLogger("tevra.corla.opcua.subscriber")),
      link_(std::move(link)),
      reader_(std::move(reader)),
      id_(std::move(id)) {
  // Filled before the first item is registered, since a notification looks up its node's text by
  // index and may arrive while the later items are still being set up.
  for (const NodeIdPtr& node : nodeIds) nodeTexts_.push_back(nodeIdToString(**node));
  if (watchConnection) {
    connection_ = client.addConnectionCallback([this](bool connected) { onConnectionStatusChange(connected); });
  }
  // OPC UA reads a negative sampling interval as "the publishing interval"; none is meant here.
  const double interval = samplingIntervalMs > 0 ? samplingIntervalMs : 0.0;
  items_.reserve(nodeIds.size());
  for (std::size_t i = 0; i < nodeIds.size(); ++i) {
    items_.push_back(client.monitor(**nodeIds[i], interval,
                                    [this, i](const UA_DataValue& value) { onMonitoredDataChange(i, value); }));
  }
}

RecordMonitor::~RecordMonitor() {
  items_.clear();
  connection_.reset();
}

void RecordMonitor::onMonitoredDataChange(std::size_t node, const UA_DataValue& value) {
  if (value.status != UA_STATUSCODE_GOOD) {
    // A refusal needs both a bad status and no value: a bad status that comes with a value, or an
    // uncertain one without, counts as poor quality instead.
    const bool refused = !value.hasValue && UA_StatusCode_isBad(value.status);
    if (refused) {
      // The server refused the monitored item or lost the node: nothing will come from it.
      CORLA_LOG_LIMITED(
          refusedLog_, LOG4CPLUS_ERROR, logger_,
          "Msg:" << id_ << ": cannot monitor node " << nodeTexts_[node] << ": " << UA_StatusCode_name(value.status));
    }
    // With a reader, a refused item is only logged here. Changes of the record's other nodes still
    // trigger reads, and those reads cover this node too.
    if (reader_) {
      if (!refused) reader_->trigger();  // the read sees the status and reports it
      return;
    }
    // A value of bad or uncertain quality is refused as a read refuses it.
    if (!refused) {
      CORLA_LOG_LIMITED(
          badValueLog_, LOG4CPLUS_ERROR, logger_,
          "Msg:" << id_ << ": failed to read node " << nodeTexts_[node] << ": " << UA_StatusCode_name(value.status));
    }
    return reportNotAlive();
  }
  if (reader_) return reader_->trigger();

  const double sourceTimestamp =
      unixTimestamp(value.sourceTimestamp, value.hasSourcePicoseconds ? value.sourcePicoseconds : 0);
  // Without a source timestamp the sample is stamped with its arrival (see RecordReader).
  const double stamp = sourceTimestamp != 0.0 ? sourceTimestamp : util::timestampToDouble(util::currentTimeMillis());
  try {
    link_->use([&](RecordFeed& feed) {
      // Caught inside the link's call, where the feed is still at hand: a value that does not
      // convert becomes an invalid sample with the same stamp. Other exceptions go on to the outer
      // handlers and are only logged.
      try {
        // RecordSource omits the reader only for a single node, so the address of this one value
        // serves as the whole array.
        feed.deliver(&value, stamp);
      } catch (const ConversionError& e) {
        CORLA_LOG_LIMITED(conversionLog_, LOG4CPLUS_ERROR, logger_,
                          "Can't set sample value from OpcUa value: " << e.what());
        feed.deliverInvalid(stamp);
      }
    });
  } catch (const std::exception& e) {
    CORLA_LOG_LIMITED(callbackLog_, LOG4CPLUS_ERROR, logger_, "Msg:" << id_ << ": callback failed: " << e.what());
  } catch (...) {
    CORLA_LOG_LIMITED(callbackLog_, LOG4CPLUS_ERROR, logger_, "Msg:" << id_ << ": callback failed");
  }
}

void RecordMonitor::onConnectionStatusChange(bool connected) {
  if (connected) return;
  // Makes the first good read after the loss count as new, even if its bytes equal the last
  // delivery.
  if (reader_) reader_->forgetLastDelivery();
  reportNotAlive();
}

void RecordMonitor::reportNotAlive() {
  try {
    link_->use([](RecordFeed& feed) { feed.notAlive(); });
  } catch (const std::exception& e) {
    CORLA_LOG_LIMITED(callbackLog_, LOG4CPLUS_ERROR, logger_, "Msg:" << id_ << ": callback failed: " << e.what());
  } catch (...) {
    CORLA_LOG_LIMITED(callbackLog_, LOG4CPLUS_ERROR, logger_, "Msg:" << id_ << ": callback failed");
  }
}

}  // namespace vantor::corla::opcua::detail::ps
