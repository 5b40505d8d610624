#pragma once
// What every generated server binding does the same way: read and check a request, call the
// implementation's method with the server context installed, and when the future it returns
// completes, build the reply and send it from the server's thread. The generated binding adds only
// `dispatch`: which method a request names and how its argument is read.
//
// Completion codes: 0 completed (the result, or the declared exception the method raised), 4
// malformed request, 6 no such method, 7 any other exception, 9 type hash mismatch.
//
// Every request gets a reply: an implementation that raises instead of returning a future, returns
// no future, or breaks its promise is answered with code 7. Continuations hold the binding weakly
// and run on the server's reply executor, which outlives the server; a structure argument shares
// ownership of the request it views, so an asynchronous implementation may keep it until its future
// completes.

#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include <log4cplus/loggingmacros.h>
#include <zmq.hpp>

#include "corla/CorlaException.hpp"
#include "corla/rux/detail/rr/ClientCall.hpp"
#include "corla/rux/detail/rr/RequestTypeHash.hpp"
#include "corla/rux/detail/rr/ServerContextRux.hpp"
#include "rux.pb.h"
#include "vantor/corla/future.hpp"
#include "vantor/corla/rr/ServerContext.hpp"
#include "vantor/corla/rux/RuxHelpers.hpp"
#include "vantor/corla/rux/rr/RuxRrEntity.hpp"
#include "vantor/corla/rux/rr/RuxServer.hpp"
#include "vantor/corla/util/tracing.hpp"

namespace vantor::corla::rux::detail::rr {

// A structure argument for the implementation: an entity of this binding that reads the request's
// own sub-message in place and shares ownership of the request.
template <class Impl, class S, class Owner, class Message>
std::shared_ptr<S> viewStructure(const std::shared_ptr<Owner>& request, Message* part) {
  return std::make_shared<Impl>(std::shared_ptr<Message>(request, part));
}

template <class Service, class TReq, class TRep>
class ServiceBinding : public virtual RuxRrEntity, public std::enable_shared_from_this<ServiceBinding<Service, TReq, TRep>> {
 public:
  using Request = TReq;
  using Reply = TRep;
  using Return = std::decay_t<decltype(std::declval<const TRep&>().data())>;
  using ReplyHeader = vantor::corla::rux::rr::ReplyHeader;

  // `corla` is the server's own shared pointer, which lives as long as the server.
  ServiceBinding(RuxServer& server, std::shared_ptr<Service> implementation, std::string name,
                 const std::shared_ptr<Corla>& corla)
      : server_(server), implementation_(std::move(implementation)), name_(std::move(name)), corla_(corla) {}

  std::string serviceName() const override { return name_; }
  std::string serviceDescription() const override { return Service::serviceDescription(); }

  void processRequest(zmq::socket_t& socket, const std::string& route1, const std::string& route2,
                      const std::string& route3, const vantor::corla::rux::rr::RuxHeader& header) override {
    if (!getSocketHasRcvMore(socket)) {
      sendReply(socket, route1, route2, route3, replyHeader(vantor::corla::rux::rr::MALFORMED_REQUEST, "missing request frame"), nullptr);
      return;
    }
    if (header.has_type_hash() && header.type_hash() != 0 && header.type_hash() != RequestTypeHash<TReq>::value) {
      // The request frame stays unread; the server drops it.
      sendReply(socket, route1, route2, route3, replyHeader(vantor::corla::rux::rr::TYPE_HASH_MISMATCH, "type hash mismatch"), nullptr);
      return;
    }
    zmq::message_t frame;
    if (!socket.recv(frame, zmq::recv_flags::none)) return;
    auto request = std::make_shared<TReq>();
    if (!request->ParsePartialFromArray(frame.data(), static_cast<int>(frame.size())) || !request->IsInitialized()) {
      sendReply(socket, route1, route2, route3,
                replyHeader(vantor::corla::rux::rr::MALFORMED_REQUEST, "Invalid Request: Request parsing failed"), nullptr);
      return;
    }
    Call call{socket, route1, route2, route3, header};
    if (!dispatch(request, call)) {
      sendReply(socket, route1, route2, route3, replyHeader(vantor::corla::rux::rr::NO_SUCH_METHOD), nullptr);
    }
  }

 protected:
  // One request being served.
  struct Call {
    zmq::socket_t& socket;
    const std::string& route1;
    const std::string& route2;
    const std::string& route3;
    const vantor::corla::rux::rr::RuxHeader& header;
  };

  // Serves the method that the request's call names through serve(); false when it names none.
  virtual bool dispatch(const std::shared_ptr<TReq>& request, Call& call) = 0;

  Service& implementation() const { return *implementation_; }

  // Calls `invoke` (the implementation's method with its argument) for method descriptor `Method`
  // and attaches the reply continuation to the future it returns.
  template <class Method, class Invoke>
  bool serve(Call& call, Invoke&& invoke) {
    std::shared_ptr<util::tracing::Span> span;
    if (call.header.has_trace_context()) {
      span = util::tracing::createSpan(Method::interfaceName, Method::spanName, call.header.trace_context(),
                                       opentelemetry::trace::SpanKind::kServer);
      util::tracing::ScopeManagerFactory::getScopeManager().activate(span);
    }
    std::unique_ptr<vantor::corla::rr::ServerContext<std::string>> context =
        std::make_unique<ServerContextRux<std::string>>(corla_);
    vantor::corla::rr::ServerContextProvider::setInstance(context);

    future<std::string> result;
    try {
      result = invoke();
      if (!result.valid()) throw CorlaException("The implementation returned no future");
    } catch (...) {
      const boost::exception_ptr error = boost::current_exception();
      LOG4CPLUS_ERROR(logger, "Implementation of " << Method::rpcMethod << " raised instead of returning a future: "
                                                   << describe(error));
      endSpan(span);
      sendUnhandledExceptionReply(call.socket, call.route1, call.route2, call.route3, error);
      return true;
    }
    std::weak_ptr<ServiceBinding> self = this->weak_from_this();
    result.then(server_.replyExecutorRef(),
                [self, &socket = call.socket, route1 = call.route1, route2 = call.route2, route3 = call.route3,
                 span](future<std::string> done) {
                  if (auto binding = self.lock()) binding->template complete<Method>(socket, route1, route2, route3, span, std::move(done));
                });
    return true;
  }

  // One path by which every reply leaves: the reply message with `header` and, when given, `data`.
  void sendReply(zmq::socket_t& socket, const std::string& route1, const std::string& route2,
                 const std::string& route3, std::unique_ptr<ReplyHeader> header, std::unique_ptr<Return> data) {
    TRep reply;
    reply.set_allocated_header(header.release());
    if (data) reply.set_allocated_data(data.release());
    server_.sendReply(socket, route1, route2, route3, reply.SerializePartialAsString());
  }

  void sendCompletedReply(zmq::socket_t& socket, const std::string& route1, const std::string& route2,
                          const std::string& route3, std::unique_ptr<Return> data) {
    sendReply(socket, route1, route2, route3, replyHeader(vantor::corla::rux::rr::COMPLETED), std::move(data));
  }

  // Code 7 with the exception's text ("Unknown" for one that is no standard exception).
  void sendUnhandledExceptionReply(zmq::socket_t& socket, const std::string& route1, const std::string& route2,
                                   const std::string& route3, boost::exception_ptr error) {
    sendReply(socket, route1, route2, route3, replyHeader(vantor::corla::rux::rr::UNHANDLED_EXCEPTION, describe(error)), nullptr);
  }

 private:
  static std::unique_ptr<ReplyHeader> replyHeader(vantor::corla::rux::rr::CompletionCode code) {
    auto header = std::make_unique<ReplyHeader>();
    header->set_completion_code(code);
    return header;
  }

  static std::unique_ptr<ReplyHeader> replyHeader(vantor::corla::rux::rr::CompletionCode code, std::string text) {
    auto header = replyHeader(code);
    header->set_message(std::move(text));
    return header;
  }

  static std::string describe(const boost::exception_ptr& error) {
    try {
      boost::rethrow_exception(error);
    } catch (const std::exception& e) {
      return e.what();
    } catch (...) {
      return "Unknown";
    }
  }

  static void endSpan(const std::shared_ptr<util::tracing::Span>& span) {
    if (span) span->End();
  }

  // The reply continuation, on the server's thread.
  template <class Method>
  void complete(zmq::socket_t& socket, const std::string& route1, const std::string& route2, const std::string& route3,
                const std::shared_ptr<util::tracing::Span>& span, future<std::string> done) {
    try {
      if (done.has_value()) {
        auto data = std::make_unique<Return>();
        Method::mutableOut(*data)->set_retval(done.get());
        endSpan(span);
        sendCompletedReply(socket, route1, route2, route3, std::move(data));
        return;
      }
      const boost::exception_ptr error = done.get_exception_ptr();
      if constexpr (declaresException<Method>()) {
        using Declared = typename Method::Declared;
        try {
          boost::rethrow_exception(error);
        } catch (const typename Declared::Exception& e) {
          auto data = std::make_unique<Return>();
          *Declared::mutableField(*Method::mutableOut(*data)) = *typename Declared::Impl(e).message();
          endSpan(span);
          sendCompletedReply(socket, route1, route2, route3, std::move(data));
          return;
        } catch (...) {
        }
      }
      try {
        boost::rethrow_exception(error);
      } catch (const boost::broken_promise& e) {
        LOG4CPLUS_ERROR(logger, e.what());
      } catch (...) {
      }
      endSpan(span);
      sendUnhandledExceptionReply(socket, route1, route2, route3, error);
    } catch (const std::exception& e) {
      LOG4CPLUS_ERROR(logger, "Reply of " << Method::rpcMethod << " not sent: " << e.what());
    }
  }

  RuxServer& server_;
  const std::shared_ptr<Service> implementation_;
  const std::string name_;
  const std::shared_ptr<Corla>& corla_;
};

}  // namespace vantor::corla::rux::detail::rr
