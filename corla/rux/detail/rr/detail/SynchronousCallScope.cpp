/*
 * Lets a thread block until the result of its call, a string or an exception, is delivered to it.
 * Each thread reuses one waiter: a scope marks the thread as making a synchronous call and starts
 * a new ticket, and a completion counts only if it carries the current ticket. An atomic state
 * word records whether the owner is running, sleeping or polling, so the completing thread knows
 * which wake it needs, if any.
 */
#include "corla/rux/detail/rr/detail/SynchronousCallScope.hpp"

#include <linux/futex.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <ctime>
#include <utility>

#include "corla/CorlaException.hpp"

namespace vantor::corla::rux::detail::rr::detail {

namespace {

struct ThreadState {
  bool active = false;
  std::uint64_t ticket = 0;
  // Shared, so that a completing thread holding its own copy can still use the waiter after this
  // thread has ended.
  const std::shared_ptr<SynchronousCallWaiter> waiter = std::make_shared<SynchronousCallWaiter>();
};

ThreadState& state() {
  static thread_local ThreadState value;
  return value;
}

}  // namespace

SynchronousCallWaiter::~SynchronousCallWaiter() {
  if (wakeFd_ >= 0) ::close(wakeFd_);
}

// Created on first use. It must be called before beginPoll, because complete writes to the
// descriptor as soon as the state says polling.
int SynchronousCallWaiter::wakeFd() {
  if (wakeFd_ < 0) wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  return wakeFd_;
}

// The new ticket shuts out late results: once this returns 5, a completion with ticket 4 is
// ignored.
std::uint64_t SynchronousCallWaiter::begin() {
  std::lock_guard<std::mutex> lock(mutex_);
  value_.clear();
  error_ = nullptr;
  state_.store(kPending);
  return ++ticket_;
}

void SynchronousCallWaiter::complete(std::uint64_t ticket, std::string value, std::exception_ptr error) {
  std::uint32_t previous;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (ticket != ticket_) return;
    value_ = std::move(value);
    error_ = std::move(error);
    // Set after value and error, so that whoever sees done finds both in place.
    previous = state_.exchange(kDone);
  }
  // A wake that reaches a later call of the thread is taken there as a spurious one.
  if (previous == kSleeping) {
    syscall(SYS_futex, &state_, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
  } else if (previous == kPolling) {
    [[maybe_unused]] int written = ::eventfd_write(wakeFd_, 1);
  }
}

// False when the result is already in; the caller must not block then, as no wake will follow.
bool SynchronousCallWaiter::beginPoll() {
  std::uint32_t expected = kPending;
  return state_.compare_exchange_strong(expected, kPolling);
}

void SynchronousCallWaiter::endPoll() {
  std::uint32_t expected = kPolling;
  (void)state_.compare_exchange_strong(expected, kPending);  // else done meanwhile
}

// Looks at the state before the deadline, so a result already delivered is returned even when the
// deadline has passed.
std::string SynchronousCallWaiter::waitUntil(std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    std::uint32_t state = state_.load();
    if (state == kDone) break;
    if (state == kPending && !state_.compare_exchange_strong(state, kSleeping)) continue;  // done meanwhile
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) throw TimeoutException("timeout");
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
    // With 2.5 s left this gives 2 s and 500000000 ns.
    timespec relative{static_cast<time_t>(seconds.count()),
                      static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(left - seconds).count())};
    // Returns at once unless the word still says sleeping; woken, timed out or interrupted alike,
    // the loop looks again.
    syscall(SYS_futex, &state_, FUTEX_WAIT_PRIVATE, kSleeping, &relative, nullptr, 0);
  }
  std::lock_guard<std::mutex> lock(mutex_);
  if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
  return std::move(value_);
}

SynchronousCallScope::SynchronousCallScope() : previous_(state().active), previousTicket_(state().ticket) {
  ThreadState& current = state();
  current.active = true;
  current.ticket = current.waiter->begin();
}

// Must run on the thread that opened the scope, innermost first, since the saved values go back
// into that thread's state.
SynchronousCallScope::~SynchronousCallScope() {
  ThreadState& current = state();
  current.active = previous_;
  current.ticket = previousTicket_;
}

bool SynchronousCallScope::active() { return state().active; }

const std::shared_ptr<SynchronousCallWaiter>& SynchronousCallScope::waiter() { return state().waiter; }

std::uint64_t SynchronousCallScope::ticket() { return state().ticket; }

}  // namespace vantor::corla::rux::detail::rr::detail
