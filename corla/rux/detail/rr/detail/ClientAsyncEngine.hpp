#pragma once
// The engine of every rux request/reply client: a thin typed shell over ClientEngineCore, which
// holds the socket, the pending table, the timer and the listeners and is compiled once. What
// depends on the interface is here: the type hash, the reply message that a promise carries, and
// the parsing of a reply frame into it.

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <log4cplus/loggingmacros.h>

#include "corla/rux/detail/rr/RequestTypeHash.hpp"
#include "corla/rux/detail/rr/detail/ClientEngineCore.hpp"
#include "vantor/corla/rr/RrEntity.hpp"
#include "vantor/corla/util/logging.hpp"

namespace vantor::corla::rux::detail::rr::detail {

// A reply message, or a bare reply header standing for a reply without data.
template <class TRep>
bool parseReply(const zmq::message_t& frame, TRep& reply) {
  const int size = static_cast<int>(frame.size());
  if (reply.ParsePartialFromArray(frame.data(), size) && reply.IsInitialized()) return true;
  reply.Clear();
  return reply.mutable_header()->ParsePartialFromArray(frame.data(), size) && reply.header().IsInitialized();
}

template <class TRep>
bool isReply(const zmq::message_t& frame) {
  TRep reply;
  return parseReply(frame, reply);
}

// A pending request whose reply frame parses into TRep; how the call completes is the subclass's.
template <class TRep>
class ParsedPendingReply : public PendingReply {
 public:
  bool parse(const zmq::message_t& frame) override {
    if (parseReply(frame, reply_)) return true;
    reply_.Clear();
    return false;
  }

 protected:
  TRep reply_;
};

// Completes a future of the reply message.
template <class TRep>
class TypedPendingReply final : public ParsedPendingReply<TRep> {
 public:
  explicit TypedPendingReply(boost::promise<TRep> promise) : promise_(std::move(promise)) {}

  void fulfil() override { promise_.set_value(std::move(this->reply_)); }

  void fail(const boost::exception_ptr& error) override { promise_.set_exception(error); }

 private:
  boost::promise<TRep> promise_;
};

template <class Intf, class TReq, class TRep>
class ClientAsyncImpl : public EventsHandler,
                        public virtual vantor::corla::rr::ClientRrEntity,
                        public std::enable_shared_from_this<ClientAsyncImpl<Intf, TReq, TRep>> {
 public:
  using Listener = ClientEngineCore::Listener;

  // Checks the URI and creates the DEALER; registers nothing yet (init does).
  ClientAsyncImpl(const std::string& uri, const qos::QoSList& qos, const Corla::Properties& properties,
                  const std::shared_ptr<RuxCorla>& corla)
      : core_(uri, qos, properties, corla, RequestTypeHash<TReq>::value, &isReply<TRep>) {}

  ~ClientAsyncImpl() override {
    if (core_.closed()) return;
    try {
      core_.close({}, true);
    } catch (const std::exception& e) {
      LOG4CPLUS_ERROR(util::getLogger("tevra.corla.rux.client"), "Closing ClientAsync failed: " << e.what());
    }
  }

  ClientAsyncImpl(const ClientAsyncImpl&) = delete;
  ClientAsyncImpl& operator=(const ClientAsyncImpl&) = delete;

  bool events(std::shared_ptr<zmq::socket_t>& socket, RuxCorlaEvent event) override {
    core_.events(socket, event);
    return true;
  }

  void requestDropped(std::int32_t sequenceNumber) override { core_.failDropped(sequenceNumber); }

  std::shared_ptr<Corla> getCorla() const override { return core_.getCorla(); }
  future<void> asyncConnect() override { return core_.asyncConnect(); }

  std::function<void()> registerConnectionListener(Listener listener) override {
    return core_.registerConnectionListener(std::move(listener));
  }

  // Safe from the poller thread (a connection listener); a second call does nothing more.
  void close() override { core_.close(this->weak_from_this(), false); }

  // Registers with the transport and waits for its confirmation. Once, right after construction.
  void init() { core_.init(this->weak_from_this()); }

  // The future completes with the reply, or fails with TimeoutException "timeout" or
  // CorlaException "Client disconnected". The request's header is set here: the call's deadline
  // when a call time-out is in force.
  future<TRep> sendRequest(TReq& request, std::shared_ptr<util::tracing::Span> span) {
    boost::promise<TRep> promise;
    future<TRep> reply = promise.get_future();
    sendRequest(request, std::make_unique<TypedPendingReply<TRep>>(std::move(promise)), span);
    return reply;
  }

  // The same, completing `reply` instead.
  void sendRequest(TReq& request, std::unique_ptr<ParsedPendingReply<TRep>> reply,
                   const std::shared_ptr<util::tracing::Span>& span, bool synchronous = false) {
    request.mutable_header()->Clear();
    // Read before the core stamps the request's age, so that the server's deadline never falls
    // after the client's own time-out of the call.
    if (const std::optional<double> deadline = core_.deadlineOfCallSentNow()) {
      request.mutable_header()->set_deadline(*deadline);
    }
    core_.sendRequest(request, std::move(reply), span, synchronous);
  }

  // See ClientEngineCore::awaitReply.
  void awaitReply(SynchronousCallWaiter& waiter, std::chrono::steady_clock::time_point deadline) {
    core_.awaitReply(waiter, deadline);
  }

 private:
  ClientEngineCore core_;
};

}  // namespace vantor::corla::rux::detail::rr::detail
