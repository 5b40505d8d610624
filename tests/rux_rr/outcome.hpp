/*
 * Turns a call's return value or exception into one string, so a test can check both with a single
 * comparison. The future overload waits first, then hands get() to the callable one, so stored
 * exceptions are worded the same way.
 */
#pragma once
// A call's outcome as text, naming the exact exception class: "value:Echo:x",
// "UnhandledRemoteException:Code:7 Message:boom", "KravException:<desc>|<what>".

#include <chrono>
#include <string>

#include "corla/CorlaException.hpp"
#include "kravif/KravException.hpp"
#include "vantor/corla/future.hpp"

namespace rrtest::testing {

// The callable's result must append to a string; one returning an empty string yields just
// "value:". A thrown int matches no handler and reaches the caller.
template <class Call>
std::string outcomeOf(Call&& call) {
  try {
    return "value:" + call();
  } catch (const kravif::KravException& e) {
    return "KravException:" + e.getDesc() + "|" + e.what();
  } catch (const vantor::corla::UnhandledRemoteException& e) {
    return std::string("UnhandledRemoteException:") + e.what();
  } catch (const vantor::corla::DataEntityNullException& e) {
    return std::string("DataEntityNullException:") + e.what();
  } catch (const vantor::corla::HashMismatchException& e) {
    return std::string("HashMismatchException:") + e.what();
  } catch (const vantor::corla::TimeoutException& e) {
    return std::string("TimeoutException:") + e.what();
  } catch (const vantor::corla::IllegalStateException& e) {
    return std::string("IllegalStateException:") + e.what();
  } catch (const vantor::corla::CorlaException& e) {
    // Handlers are tried top to bottom, so one for a base class must stay below those for its
    // derived classes, or their names are lost.
    return std::string("CorlaException:") + e.what();
  } catch (const std::exception& e) {
    return std::string("std::exception:") + e.what();
  }
}

inline std::string outcome(vantor::corla::future<std::string>& result,
                           std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  // Boost's wait needs a Boost duration, so the count is carried over: the default 10 s becomes
  // 10000 ms. On time-out the result stays unread.
  if (result.wait_for(boost::chrono::milliseconds(timeout.count())) != boost::future_status::ready)
    return "<no result>";
  return outcomeOf([&] { return result.get(); });
}

}  // namespace rrtest::testing
