/*
 * Keeps one subscription on the server in line with the items the user monitors, and brings its
 * notifications to their callbacks. syncMonitoredItems compares items_ with the server and starts
 * what is missing: first the subscription, then the items. Publish requests then circulate, each
 * answer passing through onPublish to deliver, which hands the values to the dispatcher and counts
 * them in a backlog that can hold publishing back. Completions carry the generation they were
 * issued in and do nothing once it is stale. A subscription that ends is rebuilt from items_,
 * which outlives it.
 */
#include "platform/opcua/ClientCoreInternals.hpp"

#include <boost/asio/post.hpp>

namespace vantor::corla::opcua::detail {

namespace asio = boost::asio;
using boost::system::error_code;

// ---- subscription and monitored items -------------------------------------------------------

OpcUaClient::MonitoredItemHandle ClientCore::monitor(const UA_NodeId& nodeId, double samplingIntervalMs,
                                                     OpcUaClient::DataChangeCallback callback) {
  OpcUaClient::MonitoredItemHandle handle = dataCallbacks_->add(std::move(callback));
  // After shutdown the caller still gets a handle, but no item is registered behind it.
  if (shutDown_) return handle;
  MonitoredItem item;
  item.nodeId = UaCpp<UA_NodeId>(nodeId);
  // Negative values and NaN fail the comparison and become 0.
  item.samplingIntervalMs = samplingIntervalMs > 0 ? samplingIntervalMs : 0.0;
  item.entry = handle.entry();
  asio::post(io_, [this, item = std::move(item)]() mutable {
    // Read before item is moved away; the entry's id is the key by which deliver finds the item
    // for a notification.
    const auto clientHandle = static_cast<std::uint32_t>(item.entry->id());
    items_.emplace(clientHandle, std::move(item));
    syncMonitoredItems();
  });
  return handle;
}

OpcUaClient::ConnectionHandle ClientCore::addConnectionCallback(OpcUaClient::ConnectionCallback callback) {
  return connectionCallbacks_->add(std::move(callback));
}

// May be called at any time, since it starts no second create request while one of the same kind
// is under way. Successful answers call it again, so items added meanwhile or beyond the size of
// one request follow: 2500 new items go out as 1000, 1000 and 500.
void ClientCore::syncMonitoredItems() {
  if (phase_ != Phase::Active) return;
  std::vector<std::uint32_t> gone;
  bool wanted = false;
  for (auto it = items_.begin(); it != items_.end();) {
    if (it->second.entry->removed()) {
      // An item still Creating has no server id here; createMonitoredItems deletes it when the
      // answer brings the id.
      if (it->second.state == ItemState::Created) gone.push_back(it->second.serverId);
      it = items_.erase(it);
    } else {
      wanted = wanted || it->second.state == ItemState::Wanted;
      ++it;
    }
  }
  if (!gone.empty()) deleteMonitoredItems(std::move(gone));
  if (!wanted) return;
  if (subscriptionId_ == 0) {
    if (!creatingSubscription_) createSubscription();
    return;
  }
  if (!creatingItems_) createMonitoredItems();
}

// After a refusal or a malformed answer subscriptionId_ stays 0 and the items stay Wanted, so the
// next call of syncMonitoredItems tries again.
void ClientCore::createSubscription() {
  wire::SubscriptionParameters parameters;
  parameters.publishingIntervalMs = static_cast<double>(options_.publishingInterval.count());
  std::string body;
  wire::Encoder e(body);
  wire::encodeCreateSubscriptionBody(e, parameters);
  creatingSubscription_ = true;
  const std::uint64_t generation = generation_;
  issue(makeRequest(
      wire::kCreateSubscriptionRequest, std::move(body), Clock::now() + options_.connectTimeout, false,
      [this, generation, requested = parameters](Outcome& outcome) {
        if (stale(generation)) return;
        creatingSubscription_ = false;
        const UA_StatusCode status = outcome.status(wire::kCreateSubscriptionResponse);
        wire::SubscriptionCreated created;
        try {
          if (!UA_StatusCode_isBad(status)) created = wire::decodeCreateSubscriptionResponse(*outcome.body);
        } catch (const wire::DecodeError& e) {
          CORLA_LOG_LIMITED(logLimits_->malformedAnswers, LOG4CPLUS_ERROR, logger_,
                            "OPC UA subscription answer from " << endpoint_ << " malformed: " << e.what());
          return;
        }
        if (UA_StatusCode_isBad(status)) {
          if (isSessionFailure(status)) return connectionLost(status, sessionLostReason(status));
          CORLA_LOG_LIMITED(logLimits_->refusals, LOG4CPLUS_ERROR, logger_,
                            "OPC UA subscription refused by " << endpoint_ << ": " << UA_StatusCode_name(status));
          return;
        }
        // The id and both times must be set before publish, which sends nothing for id 0 and takes
        // its deadline from publishTimeout_. watchPublishing comes after it because publish sets
        // the start of the silence.
        subscriptionId_ = created.subscriptionId;
        publishTimeout_ = publishTimeoutFor(created.revisedPublishingIntervalMs, created.revisedMaxKeepAliveCount);
        publishSilenceLimit_ =
            publishSilenceLimitFor(created.revisedPublishingIntervalMs, created.revisedMaxKeepAliveCount,
                                   requested.publishingIntervalMs, requested.maxKeepAliveCount);
        publish();
        watchPublishing();
        syncMonitoredItems();
      }));
}

// Moves items from Wanted to Creating and asks for them in one request. The answer makes each of
// them Created or Failed, or Wanted again when the subscription is gone or the request timed out.
// handles has the order of requests, by which the results are matched.
void ClientCore::createMonitoredItems() {
  std::vector<wire::MonitoredItemRequest> requests;
  std::vector<std::uint32_t> handles;
  for (auto& [clientHandle, item] : items_) {
    if (item.state != ItemState::Wanted) continue;
    requests.push_back({item.nodeId.get(), clientHandle, item.samplingIntervalMs, kMonitoredItemQueueSize});
    handles.push_back(clientHandle);
    item.state = ItemState::Creating;
    if (requests.size() == kMaxItemsPerRequest) break;
  }
  std::string body;
  wire::Encoder e(body);
  wire::encodeCreateMonitoredItemsBody(e, subscriptionId_, requests);
  creatingItems_ = true;
  const std::uint64_t generation = generation_;
  const std::uint32_t subscriptionId = subscriptionId_;
  issue(makeRequest(
      wire::kCreateMonitoredItemsRequest, std::move(body), Clock::now() + options_.connectTimeout, false,
      [this, generation, subscriptionId, handles = std::move(handles)](Outcome& outcome) {
        if (stale(generation)) return;
        creatingItems_ = false;
        // Only items still Creating change: others may have been erased meanwhile, or set back to
        // Wanted by restartSubscription.
        const auto setState = [this, &handles](ItemState state) {
          for (std::uint32_t h : handles) {
            auto it = items_.find(h);
            if (it != items_.end() && it->second.state == ItemState::Creating) it->second.state = state;
          }
        };
        const auto refuseAll = [this, &handles, &setState](UA_StatusCode refusal) {
          // Collected before setState, which takes the items out of Creating and would leave
          // nothing to report.
          std::vector<wire::ItemNotification> refusals;
          for (std::uint32_t h : handles) {
            auto it = items_.find(h);
            if (it != items_.end() && it->second.state == ItemState::Creating)
              refusals.push_back(refusalOf(h, refusal));
          }
          setState(ItemState::Failed);
          deliver(refusals);
        };
        const UA_StatusCode status = outcome.status(wire::kCreateMonitoredItemsResponse);
        // If the subscription was replaced while the request was under way, the ids in the answer
        // belong to the old one and must not be stored.
        if (subscriptionId != subscriptionId_ || status == UA_STATUSCODE_BADSUBSCRIPTIONIDINVALID ||
            status == UA_STATUSCODE_BADTIMEOUT) {
          setState(ItemState::Wanted);
          if (subscriptionId == subscriptionId_ && status == UA_STATUSCODE_BADSUBSCRIPTIONIDINVALID)
            restartSubscription();
          return syncMonitoredItems();
        }
        std::vector<wire::MonitoredItemCreated> results;
        try {
          if (!UA_StatusCode_isBad(status)) results = wire::decodeCreateMonitoredItemsResponse(*outcome.body);
        } catch (const wire::DecodeError& e) {
          CORLA_LOG_LIMITED(logLimits_->malformedAnswers, LOG4CPLUS_ERROR, logger_,
                            "OPC UA monitored items answer from " << endpoint_ << " malformed: " << e.what());
          return refuseAll(e.status());
        }
        // Results are paired with handles by position, so with a wrong count none of them can be
        // assigned.
        if (UA_StatusCode_isBad(status) || results.size() != handles.size()) {
          // A lost session says nothing about the items, so it is handled before refuseAll would
          // report a refusal to their callbacks.
          if (isSessionFailure(status)) return connectionLost(status, sessionLostReason(status));
          CORLA_LOG_LIMITED(
              logLimits_->refusals, LOG4CPLUS_ERROR, logger_,
              "OPC UA monitored items refused by "
                  << endpoint_ << ": "
                  << (UA_StatusCode_isBad(status) ? UA_StatusCode_name(status) : "wrong number of results"));
          return refuseAll(UA_StatusCode_isBad(status) ? status : UA_STATUSCODE_BADUNEXPECTEDERROR);
        }
        std::vector<std::uint32_t> orphans;
        std::vector<wire::ItemNotification> refusals;
        for (std::size_t i = 0; i < handles.size(); ++i) {
          auto it = items_.find(handles[i]);
          // The user may have removed the item since the request went out. With handles 7, 8 and 9
          // accepted and 8 removed meanwhile, 7 and 9 become Created and the server's id for 8
          // goes to orphans.
          const bool wanted =
              it != items_.end() && it->second.state == ItemState::Creating && !it->second.entry->removed();
          if (UA_StatusCode_isBad(results[i].status)) {
            if (wanted) {
              CORLA_LOG_LIMITED(logLimits_->refusals, LOG4CPLUS_ERROR, logger_,
                                "Cannot monitor OPC UA node " << nodeIdToString(*it->second.nodeId) << " of "
                                                              << endpoint_ << ": "
                                                              << UA_StatusCode_name(results[i].status));
              it->second.state = ItemState::Failed;
              refusals.push_back(refusalOf(handles[i], results[i].status));
            }
          } else if (wanted) {
            it->second.state = ItemState::Created;
            it->second.serverId = results[i].monitoredItemId;
          } else {
            orphans.push_back(results[i].monitoredItemId);
          }
        }
        // A removed item that is still in items_ is erased by syncMonitoredItems below; its state
        // is Creating, so its id is not deleted a second time.
        if (!orphans.empty()) deleteMonitoredItems(std::move(orphans));
        deliver(refusals);
        syncMonitoredItems();
      }));
}

// What the callback of a refused item gets: a data value with the refusal as its status and no value.
wire::ItemNotification ClientCore::refusalOf(std::uint32_t clientHandle, UA_StatusCode status) {
  wire::ItemNotification refusal;
  refusal.clientHandle = clientHandle;
  refusal.value->status = status;
  // open62541 regards the status field as absent unless this flag is set.
  refusal.value->hasStatus = true;
  return refusal;
}

void ClientCore::deleteMonitoredItems(std::vector<std::uint32_t> serverIds) {
  // Item ids belong to a subscription, so without one there is nothing left to delete.
  if (subscriptionId_ == 0) return;
  std::string body;
  wire::Encoder e(body);
  wire::encodeDeleteMonitoredItemsBody(e, subscriptionId_, serverIds);
  issue(makeRequest(wire::kDeleteMonitoredItemsRequest, std::move(body), Clock::now() + options_.connectTimeout, false,
                    [](Outcome&) {}));
}

// Tops up the requests in flight to kPublishesInFlight, so a surplus call sends nothing. It has to
// be called again after an answer, a pause or a drained backlog, as nothing else refills them.
void ClientCore::publish() {
  while (publishesInFlight_ < kPublishesInFlight && subscriptionId_ != 0 && phase_ == Phase::Active) {
    if (callbacksBehind()) return;
    std::string body;
    wire::Encoder e(body);
    // The first request of a round takes all the acknowledgements; clearing the list keeps the
    // second from repeating them.
    wire::encodePublishBody(e, acknowledgements_);
    acknowledgements_.clear();
    if (publishesInFlight_ == 0) lastPublishAnswer_ = Clock::now();  // the server's silence counts from here
    ++publishesInFlight_;
    const std::uint64_t generation = generation_;
    issue(makeRequest(wire::kPublishRequest, std::move(body), saturatingAdd(Clock::now(), publishTimeout_), false,
                      [this, generation](Outcome& outcome) {
                        if (stale(generation)) return;
                        // Counted down before onPublish, whose call of publish would otherwise
                        // find no free place.
                        --publishesInFlight_;
                        // A refusal also breaks the silence; a request that merely timed out does
                        // not.
                        if (outcome.answer) lastPublishAnswer_ = Clock::now();
                        onPublish(outcome);
                      }));
  }
}

// Holding back and resuming use different marks so that publishing does not flip at one value.
// With a limit of 1000 it stops at 1001 waiting notifications and resumes at 250. Both threads
// clear the flag by exchange, so just one of them sees true and takes on the resuming.
bool ClientCore::callbacksBehind() {
  CallbackBacklog& backlog = *callbackBacklog_;
  if (backlog.notifications.load() <= options_.maxCallbackBacklog) return false;
  backlog.publishingHeldBack = true;
  // The callback thread may have caught up before it could see the flag; then it will not wake us.
  if (backlog.notifications.load() <= options_.maxCallbackBacklog / 4 && backlog.publishingHeldBack.exchange(false)) {
    return false;
  }
  return true;
}

void ClientCore::onPublish(Outcome& outcome) {
  const UA_StatusCode status = outcome.status(wire::kPublishResponse);
  // A single expired request is only replaced; whether the connection is lost is decided by
  // watchPublishing.
  if (status == UA_STATUSCODE_BADTIMEOUT) return publish();
  if (status == UA_STATUSCODE_BADTOOMANYPUBLISHREQUESTS) {
    // The server holds enough of our requests; when it has none left, ask again after a pause.
    if (publishesInFlight_ == 0) retryPublish();
    return;
  }
  if (isSessionFailure(status)) return connectionLost(status, sessionLostReason(status));
  if (UA_StatusCode_isBad(status)) {
    if (status != UA_STATUSCODE_BADNOSUBSCRIPTION) {
      CORLA_LOG_LIMITED(logLimits_->publishFailures, LOG4CPLUS_WARN, logger_,
                        "OPC UA publish to " << endpoint_ << " failed: " << UA_StatusCode_name(status));
    }
    // Both requests in flight may fail for the same reason. The first failure sets the id to 0
    // through restartSubscription, and the second, finding 0 or a creation under way, does not
    // restart again.
    if (subscriptionId_ != 0 && !creatingSubscription_) restartSubscription();
    return;
  }
  wire::PublishResult result;
  try {
    result = wire::decodePublishResponse(*outcome.body);
  } catch (const wire::DecodeError& e) {
    CORLA_LOG_LIMITED(logLimits_->malformedAnswers, LOG4CPLUS_ERROR, logger_,
                      "OPC UA notification from " << endpoint_ << " malformed: " << e.what());
    return publish();
  }
  // An answer for a subscription since replaced is dropped, but the place it frees is still filled
  // by publish below.
  if (result.subscriptionId == subscriptionId_) {
    // A keep-alive carries no notifications and is not acknowledged; the entry added here travels
    // with the next Publish request.
    if (result.hasNotifications) acknowledgements_.push_back({result.subscriptionId, result.sequenceNumber});
    // Comes before the status check, so data in the message that ends the subscription still
    // reaches the callbacks.
    deliver(result.dataChanges);
    if (UA_StatusCode_isBad(result.subscriptionStatus)) {
      CORLA_LOG_LIMITED(
          logLimits_->publishFailures, LOG4CPLUS_WARN, logger_,
          "OPC UA subscription on " << endpoint_ << " ended: " << UA_StatusCode_name(result.subscriptionStatus));
      return restartSubscription();
    }
  }
  publish();
}

void ClientCore::retryPublish() {
  publishRetryTimer_.expires_after(kPublishRetryDelay);
  const std::uint64_t generation = generation_;
  publishRetryTimer_.async_wait([this, generation](const error_code& ec) {
    if (!ec && !stale(generation)) publish();
  });
}

// A cut link shows as silence: the server answers a Publish request at least once per keep-alive
// period of the subscription, and nothing else is needed to notice it. Requests held back for the
// callbacks are not the server's silence.
void ClientCore::watchPublishing() {
  const auto now = Clock::now();
  if (subscriptionId_ == 0 || phase_ != Phase::Active) return;
  if (publishesInFlight_ > 0 && now - lastPublishAnswer_ >= publishSilenceLimit_) {
    return connectionLost(
        UA_STATUSCODE_BADTIMEOUT,
        "no answer to Publish within " +
            std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(publishSilenceLimit_).count()) +
            " ms (the subscription's keep-alive)");
  }
  // The timer aims at the moment the limit would be reached. With a limit of 8 s, a check at 8 s
  // and the last answer at 3 s, the next check is at 11 s, and without an answer by then the
  // connection counts as lost.
  const auto next = publishesInFlight_ > 0 ? lastPublishAnswer_ + publishSilenceLimit_ : now + publishSilenceLimit_;
  publishWatchTimer_.expires_at(next);
  const std::uint64_t generation = generation_;
  publishWatchTimer_.async_wait([this, generation](const error_code& ec) {
    if (!ec && !stale(generation)) watchPublishing();
  });
}

// Runs on io_ and leaves the callbacks to the dispatcher, so a slow callback does not stall the
// connection. The batch holds the entries themselves, since items_ may change before it runs.
void ClientCore::deliver(std::vector<wire::ItemNotification>& notifications) {
  using Entry = NotificationQueue<OpcUaClient::DataChangeCallback>::Entry;
  auto batch = std::make_shared<std::vector<std::pair<std::shared_ptr<Entry>, UaCpp<UA_DataValue>>>>();
  batch->reserve(notifications.size());
  for (wire::ItemNotification& n : notifications) {
    auto it = items_.find(n.clientHandle);
    if (it == items_.end() || it->second.entry->removed()) continue;
    batch->emplace_back(it->second.entry, std::move(n.value));
  }
  if (batch->empty()) return;
  // Added before the post: if the dispatcher subtracted first, the unsigned count would wrap to a
  // huge value.
  callbackBacklog_->notifications += batch->size();
  std::weak_ptr<ClientCore> weak = weak_from_this();
  dispatcher_.post([batch, weak, backlog = callbackBacklog_, limits = logLimits_, logger = logger_,
                    resumeAt = options_.maxCallbackBacklog / 4]() {
    for (auto& [entry, value] : *batch) {
      // Caught for each callback, so that one failure neither skips the rest of the batch nor the
      // subtraction below, without which publishing could stay held back.
      try {
        entry->invoke(*value);
      } catch (const std::exception& e) {
        CORLA_LOG_LIMITED(limits->callbackFailures, LOG4CPLUS_ERROR, logger,
                          "OPC UA data change callback failed: " << e.what());
      } catch (...) {
        CORLA_LOG_LIMITED(limits->callbackFailures, LOG4CPLUS_ERROR, logger, "OPC UA data change callback failed");
      }
    }
    // The atomic subtraction yields the new count in one step. With a limit of 1000 resumeAt is
    // 250, so a batch of 20 that takes the count from 265 to 245 resumes publishing if it was held
    // back.
    const std::size_t left = backlog->notifications -= batch->size();
    if (left <= resumeAt && backlog->publishingHeldBack.load() && backlog->publishingHeldBack.exchange(false)) {
      if (auto core = weak.lock()) {
        ClientCore* raw = core.get();
        asio::post(core->io_, [raw] { raw->publish(); });
      }
    }
  });
}

// For a subscription that ended while the session lives on. Failed items become Wanted too and get
// another try. publishesInFlight_ and creatingItems_ stay as they are, because the requests behind
// them are still pending and their completions will update them.
void ClientCore::restartSubscription() {
  subscriptionId_ = 0;
  acknowledgements_.clear();
  for (auto& [handle, item] : items_) {
    item.state = ItemState::Wanted;
    item.serverId = 0;
  }
  syncMonitoredItems();
}

// For a connection that is gone. Completions of its requests return early as stale, so the counter
// and the flags they would have reset must be reset here, or nothing would be created or published
// on the next session. Removed items are just erased, with no request to the server.
void ClientCore::subscriptionLost() {
  subscriptionId_ = 0;
  creatingSubscription_ = false;
  creatingItems_ = false;
  publishesInFlight_ = 0;
  acknowledgements_.clear();
  for (auto it = items_.begin(); it != items_.end();) {
    if (it->second.entry->removed()) {
      it = items_.erase(it);
      continue;
    }
    it->second.state = ItemState::Wanted;
    it->second.serverId = 0;
    ++it;
  }
}

void ClientCore::notifyConnection(bool connected) {
  // The task holds copies instead of this, so it does not depend on the client still existing when
  // it runs. The entries are read at that time, not when the change is posted.
  dispatcher_.post([callbacks = connectionCallbacks_, connected, limits = logLimits_, logger = logger_]() {
    for (const auto& entry : callbacks->entries()) {
      try {
        entry->invoke(connected);
      } catch (const std::exception& e) {
        CORLA_LOG_LIMITED(limits->callbackFailures, LOG4CPLUS_ERROR, logger,
                          "OPC UA connection callback failed: " << e.what());
      }
    }
  });
}

}  // namespace vantor::corla::opcua::detail
