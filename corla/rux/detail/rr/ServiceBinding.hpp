#pragma once
// What every generated server binding does the same way: read and check a request, call the
// implementation's method with the server context installed, and when the future it returns
// completes, build the reply and send it from the server's thread. The steps that do not depend on
// the interface are compiled once (ServiceBindingCore.cpp); the generated binding adds `dispatch`
// (which method a request names and how its argument is read) and a table of its methods.
//
// Completion codes: 0 completed (the result, or the declared exception the method raised), 4
// malformed request, 6 no such method, 7 any other exception, 9 type hash mismatch, 10 deadline
// passed (the request arrived after the deadline its header carries and was not executed).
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

#include <zmq.hpp>

#include "corla/CorlaException.hpp"
#include "corla/rux/detail/rr/ClientCall.hpp"
#include "corla/rux/detail/rr/RequestTypeHash.hpp"
#include "corla/rux/detail/rr/ServiceBindingCore.hpp"
#include "rux.pb.h"
#include "vantor/corla/future.hpp"
#include "vantor/corla/rux/RuxHelpers.hpp"
#include "vantor/corla/rux/rr/RuxRrEntity.hpp"
#include "vantor/corla/rux/rr/RuxServer.hpp"

namespace vantor::corla::rux::detail::rr {

// A structure argument for the implementation: an entity of this binding that reads the request's
// own sub-message in place and shares ownership of the request.
template <class Impl, class S, class Owner, class Message>
std::shared_ptr<S> viewStructure(const std::shared_ptr<Owner>& request, Message* part) {
  return std::make_shared<Impl>(std::shared_ptr<Message>(request, part));
}

// The reply of code 0 that carries the string `Method` returned.
template <class Method>
std::string completedReply(std::string retval) {
  typename Method::Reply reply;
  reply.mutable_header()->set_completion_code(vantor::corla::rux::rr::COMPLETED);
  Method::mutableOut(*reply.mutable_data())->set_retval(std::move(retval));
  return reply.SerializePartialAsString();
}

// The reply of code 0 that carries the exception `Method` declares, when `error` holds one.
template <class Method>
bool declaredReply(const boost::exception_ptr& error, std::string& serialized) {
  using Declared = typename Method::Declared;
  try {
    boost::rethrow_exception(error);
  } catch (const typename Declared::Exception& e) {
    typename Method::Reply reply;
    reply.mutable_header()->set_completion_code(vantor::corla::rux::rr::COMPLETED);
    *Declared::mutableField(*Method::mutableOut(*reply.mutable_data())) = *typename Declared::Impl(e).message();
    serialized = reply.SerializePartialAsString();
    return true;
  } catch (...) {
  }
  return false;
}

// The table entry of one method, from its descriptor (ClientCall.hpp).
template <class Method>
constexpr MethodEntry methodEntry() {
  if constexpr (declaresException<Method>()) {
    return {Method::interfaceName, Method::spanName, Method::rpcMethod, &completedReply<Method>,
            &declaredReply<Method>};
  } else {
    return {Method::interfaceName, Method::spanName, Method::rpcMethod, &completedReply<Method>, nullptr};
  }
}

template <class Service, class TReq, class TRep>
class ServiceBinding : public virtual RuxRrEntity,
                       public std::enable_shared_from_this<ServiceBinding<Service, TReq, TRep>> {
 public:
  using Request = TReq;
  using Reply = TRep;
  using Return = std::decay_t<decltype(std::declval<const TRep&>().data())>;
  using ReplyHeader = vantor::corla::rux::rr::ReplyHeader;

  // `corla` is the registrant's shared pointer to the transport object; the binding keeps it weakly
  // (the transport owns the server, which owns the binding), so a temporary pointer is no danger.
  ServiceBinding(RuxServer& server, std::shared_ptr<Service> implementation, std::string name,
                 const std::shared_ptr<Corla>& corla)
      : server_(server), implementation_(std::move(implementation)), name_(std::move(name)), corla_(corla) {}

  std::string serviceName() const override { return name_; }
  std::string serviceDescription() const override { return Service::serviceDescription(); }

  void processRequest(zmq::socket_t& socket, const std::string& route1, const std::string& route2,
                      const std::string& route3, const vantor::corla::rux::rr::RuxHeader& header) override {
    const ReplyRoute route{socket, route1, route2, route3};
    if (!getSocketHasRcvMore(socket)) {
      sendHeaderReply(route, vantor::corla::rux::rr::MALFORMED_REQUEST, "missing request frame");
      return;
    }
    if (header.has_type_hash() && header.type_hash() != 0 && header.type_hash() != RequestTypeHash<TReq>::value) {
      // The request frame stays unread; the server drops it.
      sendHeaderReply(route, vantor::corla::rux::rr::TYPE_HASH_MISMATCH, "type hash mismatch");
      return;
    }
    zmq::message_t frame;
    if (!receiveFrame(socket, frame, zmq::recv_flags::none)) return;
    auto request = std::make_shared<TReq>();
    if (!request->ParsePartialFromArray(frame.data(), static_cast<int>(frame.size())) || !request->IsInitialized()) {
      sendHeaderReply(route, vantor::corla::rux::rr::MALFORMED_REQUEST, "Invalid Request: Request parsing failed");
      return;
    }
    if (request->header().has_deadline()) {
      std::string late;
      if (detail::deadlinePassed(request->header().deadline(), late)) {
        sendHeaderReply(route, vantor::corla::rux::rr::DEADLINE_PASSED, late.c_str());
        return;
      }
    }
    Call call{socket, route1, route2, route3, header};
    if (!dispatch(request, call)) sendHeaderReply(route, vantor::corla::rux::rr::NO_SUCH_METHOD, nullptr);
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

  // Calls `invoke` (the implementation's method with its argument) for the method of table entry
  // `method` and attaches the reply continuation to the future it returns.
  bool serve(Call& call, const MethodEntry& method, const std::function<future<std::string>()>& invoke) {
    std::weak_ptr<RuxRrEntity> self;
    if (auto binding = this->weak_from_this().lock()) self = binding;
    detail::serve(server_, self, corla_.lock(), ReplyRoute{call.socket, call.route1, call.route2, call.route3},
                  call.header, method, &writeHeaderReply, invoke);
    return true;
  }

 private:
  static std::string writeHeaderReply(const ReplyHeader& header) {
    TRep reply;
    *reply.mutable_header() = header;
    return reply.SerializePartialAsString();
  }

  void sendHeaderReply(const ReplyRoute& route, vantor::corla::rux::rr::CompletionCode code, const char* text) {
    const std::string message = text ? text : "";
    server_.sendReply(route.socket, route.route1, route.route2, route.route3,
                      detail::headerReply(&writeHeaderReply, code, text ? &message : nullptr));
  }

  RuxServer& server_;
  const std::shared_ptr<Service> implementation_;
  const std::string name_;
  const std::weak_ptr<Corla> corla_;
};

}  // namespace vantor::corla::rux::detail::rr
