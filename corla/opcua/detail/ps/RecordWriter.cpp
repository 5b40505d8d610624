#include "corla/opcua/detail/ps/RecordWriter.hpp"

#include <cmath>
#include <sstream>
#include <stdexcept>

#include "corla/CorlaException.hpp"
#include "corla/utility/Deadlines.hpp"
#include "vantor/corla/util/LogRateLimit.hpp"

namespace vantor::corla::opcua::detail::ps {

namespace {

// Source times that an OPC UA date-time holds: from 1601-01-01 up to the end of 9999, in seconds
// since 1970-01-01 UTC.
constexpr double kEarliestSourceTime = -11644473600.0;
constexpr double kSourceTimeEnd = 253402300800.0;

}  // namespace

struct RecordWriter::Context {
  std::string publisherId;  // "OpcUaPublisher for nodes <node> <node> ..."
  std::string uri;
  std::vector<std::string> nodeTexts;
  log4cplus::Logger logger;
  mutable util::LogRateLimit failedLog;  // writes without a time-out can fail many times a second

  // Raises std::runtime_error for a bad answer.
  void check(const UA_WriteResponse& response) const {
    const UA_StatusCode service = response.responseHeader.serviceResult;
    if (service != UA_STATUSCODE_GOOD) {
      throw std::runtime_error(publisherId + ": write returned " + UA_StatusCode_name(service) + " Uri:" + uri);
    }
    if (response.resultsSize != nodeTexts.size()) {
      throw std::runtime_error(publisherId + ": write returned " + std::to_string(response.resultsSize) + " results, " +
                               "expected " + std::to_string(nodeTexts.size()) + " Uri:" + uri);
    }
    for (std::size_t i = 0; i < response.resultsSize; ++i) {
      if (response.results[i] != UA_STATUSCODE_GOOD) {
        throw std::runtime_error(publisherId + ": failed to write to node " + nodeTexts[i] + ": " +
                                 UA_StatusCode_name(response.results[i]) + " Uri:" + uri);
      }
    }
  }
};

RecordWriter::RecordWriter(const OpcUaPubSubCore& core) : core_(core) {
  auto context = std::make_shared<Context>();
  context->publisherId = core.describeNodes("OpcUaPublisher for nodes");
  context->uri = core.getUri();
  for (const NodeIdPtr& node : core.nodeIds()) context->nodeTexts.push_back(nodeIdToString(**node));
  context->logger = util::getLogger("tevra.corla.opcua.publisher");
  context_ = std::move(context);
}

void RecordWriter::write(const UA_DataValue* values, const double* sourceTimestamp,
                         std::chrono::milliseconds timeout) const {
  if (timeout.count() < 0) {
    // Refused rather than written and then reported as timed out, as the other transports do.
    LOG4CPLUS_ERROR(context_->logger, "negative timeout given to publish");
    throw CorlaException("negative timeout given to publish");
  }
  const auto deadline = saturatedDeadline(std::chrono::steady_clock::now(), timeout);
  const auto waitDeadline = boost::chrono::steady_clock::time_point(
      boost::chrono::steady_clock::duration(deadline.time_since_epoch().count()));

  UA_DateTime stamp = 0;
  UA_UInt16 picoseconds = 0;
  if (sourceTimestamp) {
    // NaN, infinities and times beyond a date-time would convert to nonsense: refused, not written.
    if (!(*sourceTimestamp >= kEarliestSourceTime && *sourceTimestamp < kSourceTimeEnd)) {
      std::ostringstream text;
      text << "source timestamp " << *sourceTimestamp
           << " given to publish is not a time from 1601-01-01 to 9999-12-31 (seconds since 1970-01-01 UTC)";
      LOG4CPLUS_ERROR(context_->logger, text.str());
      throw CorlaException(text.str());
    }
    const double intervals = *sourceTimestamp * 10000000.0;
    const double ticks = std::floor(intervals);
    stamp = static_cast<UA_DateTime>(ticks) + UA_DATETIME_UNIX_EPOCH;
    picoseconds = static_cast<UA_UInt16>((intervals - ticks) * 10000.0);
  }
  const std::vector<NodeIdPtr>& nodes = core_.nodeIds();
  std::vector<UA_WriteValue> writes(nodes.size());
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    UA_WriteValue& w = writes[i];
    UA_WriteValue_init(&w);
    w.nodeId = **nodes[i];  // shallow: the node ids and the caller's entity own what these view
    w.attributeId = UA_ATTRIBUTEID_VALUE;
    w.value = values[i];
    if (sourceTimestamp) {
      w.value.sourceTimestamp = stamp;
      w.value.sourcePicoseconds = picoseconds;
      w.value.hasSourceTimestamp = true;
      w.value.hasSourcePicoseconds = true;
    }
  }
  // A zero time-out passes a deadline of now, which the client reads as "nobody waits": the write is
  // still sent and answered.
  auto answer = core_.client()->writeValuesAsync(writes.data(), writes.size(), deadline);

  if (timeout.count() == 0) {
    answer.then(boost::launch::sync, [context = context_](future<UaCpp<UA_WriteResponse>> done) {
      try {
        context->check(*done.get());
      } catch (const std::exception& e) {
        CORLA_LOG_LIMITED(context->failedLog, LOG4CPLUS_ERROR, context->logger, e.what());
      } catch (...) {
      }
    });
    return;
  }
  if (deadline == std::chrono::steady_clock::time_point::max()) {
    answer.wait();  // a time-out beyond any clock: wait for the answer itself
  } else if (answer.wait_until(waitDeadline) != boost::future_status::ready) {
    throw TimeoutException("timeout when publishing");
  }
  context_->check(*answer.get());
}

}  // namespace vantor::corla::opcua::detail::ps
