#pragma once
// How the generated synchronous adapters present a synchronous service implementation as an
// asynchronous one: each method calls the implementation on the calling thread and returns a ready
// future, never raising.

#include <exception>
#include <string>
#include <type_traits>
#include <utility>

#include "corla/CorlaException.hpp"
#include "vantor/corla/future.hpp"

namespace vantor::corla::rux::detail::rr {

// Inside a handler: the exception being handled, as the future should carry it. The declared
// exception (`Declared`, void for none) keeps its dynamic type, so an implementation's subclass
// keeps its description; any other CorlaException becomes a plain one with its text; another
// standard exception becomes a plain std::exception; anything else stays as it is.
template <class Declared>
boost::exception_ptr adaptFailure() {
  if constexpr (!std::is_void_v<Declared>) {
    try {
      throw;
    } catch (const Declared&) {
      return boost::current_exception();
    } catch (...) {
    }
  }
  try {
    throw;
  } catch (const CorlaException& e) {
    return boost::copy_exception(CorlaException(e.what()));
  } catch (const std::exception&) {
    return boost::copy_exception(std::exception());
  } catch (...) {
    return boost::current_exception();
  }
}

// The result of `call()` (the synchronous implementation's method) as a ready future.
template <class Declared, class Call>
future<std::string> completeNow(Call&& call) {
  promise<std::string> result;
  try {
    result.set_value(call());
  } catch (...) {
    result.set_exception(adaptFailure<Declared>());
  }
  return result.get_future();
}

}  // namespace vantor::corla::rux::detail::rr
