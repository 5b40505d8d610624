#pragma once
// What every generated client stub does the same way: put an argument into the request, send the
// request inside a span, turn the reply into the method's string or its exception, and wait for it
// in a synchronous call.
//
// A stub names its method by a descriptor that the generator writes per method:
//
//   struct AzrotCmds_MoveTo {
//     using Request = ...AzrotCmds_Request;  using Reply = ...AzrotCmds_Reply;
//     using Return = ...AzrotCmds_Return;    using Out = ...AzrotCmds_MoveTo_Out;
//     using Declared = <the declared exception's field, or NoDeclaredException>;
//     static constexpr const char* interfaceName = "AzrotCmds";
//     static constexpr const char* methodName = "MoveTo";
//     static constexpr const char* rpcMethod = "AzrotCmds.MoveTo";
//     static constexpr const char* spanName = "AzrotCmds::MoveTo";
//     static const Out* out(const Return& data);  // the method's alternative, or null
//     static Out* mutableOut(Return& data);
//   };
//
// and a declared exception by a field descriptor:
//
//   struct KravExceptionField {
//     using Exception = ::kravif::KravException;          // what an implementation raises
//     using Impl = ::kravif::rux::KravExceptionImpl;      // what a client raises
//     template <class Out> static const auto* carried(const Out& out);  // the field, or null
//     template <class Out> static auto* mutableField(Out& out);
//   };

#include <chrono>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

#include "corla/CorlaException.hpp"
#include "corla/rux/detail/rr/detail/SynchronousCallScope.hpp"
#include "rux.pb.h"
#include "vantor/corla/future.hpp"
#include "vantor/corla/util/tracing.hpp"

namespace vantor::corla::rux::detail::rr {

// The Declared of a method that declares no exception.
struct NoDeclaredException {};

template <class Method>
constexpr bool declaresException() {
  return !std::is_same_v<typename Method::Declared, NoDeclaredException>;
}

// Raises the exception that a reply's non-zero completion code stands for, with the text
// "Code:<code> Message:<message>". A request refused for its passed deadline was never executed:
// the call timed out, as the client's own time-out says too.
[[noreturn]] inline void raiseCompletionCode(const vantor::corla::rux::rr::ReplyHeader& header) {
  const std::string text = "Code:" + std::to_string(header.completion_code()) +
                           " Message:" + (header.has_message() ? header.message() : "Unknown error message");
  switch (header.completion_code()) {
    case vantor::corla::rux::rr::UNHANDLED_EXCEPTION:
      throw_exception(UnhandledRemoteException(text));
    case vantor::corla::rux::rr::NULL_DATA_ENTITY:
      throw_exception(DataEntityNullException(text));
    case vantor::corla::rux::rr::TYPE_HASH_MISMATCH:
      throw_exception(HashMismatchException(text));
    case vantor::corla::rux::rr::DEADLINE_PASSED:
      throw_exception(TimeoutException(text));
    default:
      throw_exception(CorlaException(text));
  }
}

// The reply's conversion, on the client's executor thread: the returned string, the declared
// exception the reply carries, or the exception its completion code names. A reply without data, or
// with another method's result, gives the empty string. (A time-out or a disconnection passes on
// as it is, without a reply.)
template <class Method>
std::string completeReply(const typename Method::Reply& reply) {
  if (reply.header().completion_code() != vantor::corla::rux::rr::COMPLETED) raiseCompletionCode(reply.header());
  if (!reply.has_data()) return {};
  const typename Method::Out* out = Method::out(reply.data());
  if (out == nullptr) return {};
  if constexpr (declaresException<Method>()) {
    using Declared = typename Method::Declared;
    if (const auto* carried = Declared::carried(*out)) throw_exception(typename Declared::Impl(*carried));
  }
  return out->retval();
}

// Sends the request inside a client span and returns the future of the method's result, which
// completes on the client's executor.
template <class Method, class Client>
future<std::string> invoke(Client& client, typename Method::Request& request) {
  // Built once per method instead of on every call.
  static const std::string interfaceName = Method::interfaceName;
  static const std::string methodName = Method::methodName;
  static const std::map<std::string, std::string> attributes{{"rpc.system.name", "grpc"},
                                                             {"rpc.method", Method::rpcMethod}};
  auto span = util::tracing::startSpan(interfaceName, methodName, attributes, false);
  return client.sendRequest(request, std::move(span), &completeReply<Method>);
}

// Copies a structure argument's message into `field`: directly from an entity of this binding,
// through a temporary one (member by member) from any other. A null argument raises
// DataEntityNullException "Parameter <name> is NULL".
template <class Impl, class S, class Message>
void putStructure(const std::shared_ptr<S>& argument, const char* name, Message& field) {
  if (!argument) throw_exception(DataEntityNullException(std::string("Parameter ") + name + " is NULL"));
  if (const auto* own = dynamic_cast<const Impl*>(argument.get())) {
    field.CopyFrom(*own->message());
    return;
  }
  Impl converted;
  converted.copy(*argument);
  field.Swap(converted.message().get());
}

// An enumeration argument as the schema's enumeration; a value that is none of its enumerators is
// refused with std::invalid_argument and never sent.
template <class PbEnum, class E>
PbEnum putEnumeration(E value, bool (*isValid)(int), const char* name) {
  const int number = static_cast<int>(value);
  if (!isValid(number)) {
    throw std::invalid_argument(std::string("Parameter ") + name + ": " + std::to_string(number) +
                                " is not a value of its enumeration");
  }
  return static_cast<PbEnum>(number);
}

// A synchronous call: `call` starts the asynchronous one, whose result is awaited at most
// `replyTimeMs`. On the transport's poller thread the reply could never be read, so the call is
// refused at once there, before anything is sent.
template <class Client, class Call>
std::string callSync(Client& client, long replyTimeMs, Call&& call) {
  if (client.onPollerThread()) {
    throw IllegalStateException(
        "Synchronous call on the rux transport's poller thread (in a subscriber or connection callback): "
        "its reply could never be read");
  }
  detail::SynchronousCallWaiter* waiter = nullptr;
  {
    detail::SynchronousCallScope synchronous;
    waiter = detail::SynchronousCallScope::waiter().get();  // the thread's own: outlives the call
    (void)call();                                           // its result comes through the waiter
  }
  return client.awaitSynchronous(*waiter, std::chrono::steady_clock::now() + std::chrono::milliseconds(replyTimeMs));
}

}  // namespace vantor::corla::rux::detail::rr
