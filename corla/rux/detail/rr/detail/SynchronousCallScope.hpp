#pragma once
// How a synchronous call waits for its reply.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <string>

namespace vantor::corla::rux::detail::rr::detail {

// Hands a synchronous call its converted reply and wakes its thread. The caller sleeps on a futex of
// its own, woken only when it sleeps: a condition variable (a Boost future's too) leaves its mutex
// marked contended after every wait, so that each unlock is one more system call, and a Boost
// future's completer wakes the caller while still holding the lock that the caller needs next.
// A caller that reads the replies itself waits in poll instead, on the socket and wakeFd(), which a
// completion then writes. One per thread, shared with the conversions of its calls (a late one may
// outlive the thread).
class SynchronousCallWaiter {
 public:
  SynchronousCallWaiter() = default;
  ~SynchronousCallWaiter();
  SynchronousCallWaiter(const SynchronousCallWaiter&) = delete;
  SynchronousCallWaiter& operator=(const SynchronousCallWaiter&) = delete;

  // Before a call is sent: the ticket that only this call's completion answers.
  std::uint64_t begin();
  // The call's result or its exception, on whatever thread converted the reply; a ticket of an
  // earlier call (one that timed out) is dropped.
  void complete(std::uint64_t ticket, std::string value, std::exception_ptr error);
  // The result of the call begun last, or its exception; TimeoutException "timeout" when it has not
  // completed by `deadline`.
  std::string waitUntil(std::chrono::steady_clock::time_point deadline);

  // For a caller that waits in poll: whether the call begun last has completed; before it blocks
  // (false when the call has completed), and after.
  bool done() const { return state_.load() == kDone; }
  bool beginPoll();
  void endPoll();
  // An eventfd, written by a completion that finds the caller in poll; made by the first call of
  // the waiter's thread (-1 when none can be made).
  int wakeFd();

 private:
  enum State : std::uint32_t { kPending = 0, kDone = 1, kSleeping = 2, kPolling = 3 };

  int wakeFd_ = -1;   // written before the first poll, by the waiter's thread
  std::mutex mutex_;  // the ticket and the result
  std::uint64_t ticket_ = 0;
  std::string value_;
  std::exception_ptr error_;
  std::atomic<std::uint32_t> state_{kPending};  // the futex word
};

// Marks the thread that is starting a synchronous call. The client then has the call's reply
// converted (by the stub, nothing of the application's) where the reply is read, by the caller
// itself or the transport's poller thread, instead of on its executor, and the result handed to the
// thread's waiter: the waiting caller is woken once at most. The call returns an empty future.
class SynchronousCallScope {
 public:
  SynchronousCallScope();
  ~SynchronousCallScope();
  SynchronousCallScope(const SynchronousCallScope&) = delete;
  SynchronousCallScope& operator=(const SynchronousCallScope&) = delete;

  static bool active();
  // The waiter of this thread and the ticket of the call being started (in a scope only).
  static const std::shared_ptr<SynchronousCallWaiter>& waiter();
  static std::uint64_t ticket();

 private:
  const bool previous_;
  const std::uint64_t previousTicket_;
};

}  // namespace vantor::corla::rux::detail::rr::detail
