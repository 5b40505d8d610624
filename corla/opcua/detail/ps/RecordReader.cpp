#include "corla/opcua/detail/ps/RecordReader.hpp"

#include <cstring>
#include <exception>

#include <boost/asio/post.hpp>

#include "corla/utility/Deadlines.hpp"
#include "vantor/corla/opcua/DataValues.hpp"
#include "vantor/corla/util/util.hpp"

namespace vantor::corla::opcua::detail::ps {

namespace {

constexpr auto kTriggerDelay = std::chrono::milliseconds(1);
constexpr auto kTriggeredReadTimeout = std::chrono::milliseconds(1000);

// The values of a response and their source times as bytes (type, value, source time and
// picoseconds of each result), to tell a read from the last one delivered.
void fingerprint(const UA_ReadResponse& response, std::string& bytes) {
  bytes.clear();
  const auto add = [&bytes](const void* data, std::size_t size) { bytes.append(static_cast<const char*>(data), size); };
  for (std::size_t i = 0; i < response.resultsSize; ++i) {
    const UA_DataValue& result = response.results[i];
    const UA_Variant& v = result.value;
    add(&v.type, sizeof v.type);
    if (v.type && v.data && UA_Variant_isScalar(&v) && v.type->memSize > 0) add(v.data, v.type->memSize);
    const UA_DateTime stamp = result.hasSourceTimestamp ? result.sourceTimestamp : 0;
    const UA_UInt16 picoseconds = result.hasSourcePicoseconds ? result.sourcePicoseconds : 0;
    add(&stamp, sizeof stamp);
    add(&picoseconds, sizeof picoseconds);
  }
}

}  // namespace

RecordReader::RecordReader(std::shared_ptr<FeedLink> link, std::shared_ptr<OpcUaClient> client,
                           std::vector<NodeIdPtr> nodeIds, std::shared_ptr<OpcUaCorla> corla, int periodMs,
                           std::string id, bool queued)
    : logger_(util::getLogger("tevra.corla.opcua.subscriber")),
      corla_(std::move(corla)),
      link_(std::move(link)),
      client_(std::move(client)),
      nodeIds_(std::move(nodeIds)),
      readValueIds_(client_->makeReadValueIds(nodeIds_)),
      id_(std::move(id)),
      queued_(queued),
      periodMs_(periodMs),
      strand_(boost::asio::make_strand(corla_->getIoContext())),
      periodTimer_(strand_),
      triggerTimer_(strand_) {}

void RecordReader::startPeriodic() {
  boost::asio::post(
      strand_, [self = shared_from_this()] { self->poll(std::chrono::milliseconds(self->periodMs_.load()), true); });
}

void RecordReader::trigger() {
  boost::asio::post(strand_, [self = shared_from_this()] {
    if (self->stopped_) return;
    self->triggerTimer_.expires_after(kTriggerDelay);  // cancels a wait still pending: one read per burst
    self->triggerTimer_.async_wait([self](const boost::system::error_code& ec) {
      if (!ec) self->poll(kTriggeredReadTimeout, false);
    });
  });
}

void RecordReader::forgetLastDelivery() {
  boost::asio::post(strand_, [self = shared_from_this()] { self->delivered_ = false; });
}

void RecordReader::stop() {
  if (stopped_.exchange(true)) return;
  boost::asio::post(strand_, [self = shared_from_this()] {
    self->periodTimer_.cancel();
    self->triggerTimer_.cancel();
  });
}

void RecordReader::armPeriod() {
  if (stopped_) return;
  periodTimer_.expires_after(std::chrono::milliseconds(periodMs_.load()));
  periodTimer_.async_wait([self = shared_from_this()](const boost::system::error_code& ec) {
    if (!ec) self->poll(std::chrono::milliseconds(self->periodMs_.load()), true);
  });
}

void RecordReader::poll(std::chrono::milliseconds timeout, bool periodic) {
  if (stopped_) return;
  const auto deadline = saturatedDeadline(std::chrono::steady_clock::now(), timeout);
  // One outcome per read: its answer or its time-out, whichever the strand sees first.
  auto settled = std::make_shared<bool>(false);
  auto timer = std::make_shared<boost::asio::steady_timer>(strand_, deadline);
  auto self = shared_from_this();
  future<UaCpp<UA_ReadResponse>> answer;
  try {
    answer = client_->readValuesAsync(readValueIds_.data(), readValueIds_.size(), deadline);
  } catch (...) {
    reportNotAlive();
    if (periodic) armPeriod();
    return;
  }
  timer->async_wait([self, settled, periodic](const boost::system::error_code& ec) {
    if (ec || *settled) return;
    *settled = true;
    self->onTimedOut();
    if (periodic) self->armPeriod();
  });
  // Completed on the client's network thread: the answer is handled back on the strand, so that no
  // callback of the application runs on that thread.
  answer.then(boost::launch::sync, [self, settled, timer, periodic](future<UaCpp<UA_ReadResponse>> done) {
    auto shared = std::make_shared<future<UaCpp<UA_ReadResponse>>>(std::move(done));
    boost::asio::post(self->strand_, [self, settled, timer, periodic, shared] {
      if (*settled) return;  // timed out already: the answer is no longer looked at
      *settled = true;
      timer->cancel();
      self->onAnswer(*shared);
      if (periodic) self->armPeriod();
    });
  });
}

void RecordReader::onTimedOut() {
  if (stopped_) return;
  if (queued_) CORLA_LOG_LIMITED(timedOutLog_, LOG4CPLUS_WARN, logger_, "Msg:" << id_ << ": read timed out");
  reportNotAlive();
}

void RecordReader::onAnswer(future<UaCpp<UA_ReadResponse>>& answer) {
  if (stopped_) return;
  try {
    const UaCpp<UA_ReadResponse> response = answer.get();
    const UA_StatusCode service = response->responseHeader.serviceResult;
    if (service != UA_STATUSCODE_GOOD) {
      CORLA_LOG_LIMITED(serviceLog_, LOG4CPLUS_ERROR, logger_,
                        "Msg:" << id_ << ": read returned " << UA_StatusCode_name(service));
      return reportNotAlive();
    }
    if (response->resultsSize != readValueIds_.size()) {
      CORLA_LOG_LIMITED(countLog_, LOG4CPLUS_ERROR, logger_,
                        "Msg:" << id_ << ": read returned " << response->resultsSize << " values, "
                               << "expected " << readValueIds_.size());
      return reportNotAlive();
    }
    for (std::size_t i = 0; i < response->resultsSize; ++i) {
      if (response->results[i].status != UA_STATUSCODE_GOOD) {
        CORLA_LOG_LIMITED(nodeLog_, LOG4CPLUS_ERROR, logger_,
                          "Msg:" << id_ << ": failed to read node " << nodeIdToString(**nodeIds_[i]) << ": "
                                 << UA_StatusCode_name(response->results[i].status));
        return reportNotAlive();
      }
    }
    if (!isNew(*response)) return;
    const double sourceTimestamp = maxDataTimestamp(*response);
    // Without a source timestamp the sample is stamped with its arrival, so that the latency and
    // deadline rules do not drop it.
    deliver(response->results,
            sourceTimestamp != 0.0 ? sourceTimestamp : util::timestampToDouble(util::currentTimeMillis()));
  } catch (...) {
    reportNotAlive();
  }
}

void RecordReader::deliver(const UA_DataValue* values, double sourceTimestamp) {
  try {
    link_->use([&](RecordFeed& feed) { feed.deliver(values, sourceTimestamp); });
  } catch (const ConversionError& e) {
    // A node of another type than its member: the record cannot be read, as when a node fails.
    CORLA_LOG_LIMITED(conversionLog_, LOG4CPLUS_ERROR, logger_,
                      "Msg:" << id_ << ": Can't set sample value from OpcUa value: " << e.what());
    reportNotAlive();
  } catch (const std::exception& e) {
    CORLA_LOG_LIMITED(callbackLog_, LOG4CPLUS_ERROR, logger_, "Msg:" << id_ << ": callback failed: " << e.what());
  } catch (...) {
    CORLA_LOG_LIMITED(callbackLog_, LOG4CPLUS_ERROR, logger_, "Msg:" << id_ << ": callback failed");
  }
}

// Delivered unless the values and their source times are those of the last delivery: a value
// written again, or stamped earlier than the last one (a clock stepped back), still shows.
bool RecordReader::isNew(const UA_ReadResponse& response) {
  fingerprint(response, readNow_);
  if (delivered_ && readNow_ == lastDelivery_) return false;
  lastDelivery_.swap(readNow_);
  delivered_ = true;
  return true;
}

void RecordReader::reportNotAlive() {
  delivered_ = false;
  if (!queued_) return;
  try {
    link_->use([](RecordFeed& feed) { feed.notAlive(); });
  } catch (const std::exception& e) {
    CORLA_LOG_LIMITED(callbackLog_, LOG4CPLUS_ERROR, logger_, "Msg:" << id_ << ": callback failed: " << e.what());
  } catch (...) {
    CORLA_LOG_LIMITED(callbackLog_, LOG4CPLUS_ERROR, logger_, "Msg:" << id_ << ": callback failed");
  }
}

}  // namespace vantor::corla::opcua::detail::ps
