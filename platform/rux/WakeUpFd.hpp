#pragma once
// An eventfd that wakes a thread blocked in poll; signal() is safe from any thread.
//
// Signals between two clear() calls write the descriptor once: the thread, which looks at what the
// signals stand for after each clear(), sees all of them then. Saves a system call per signal while
// the thread is busy.
//
// It also tells whether the thread is about to block or blocked (between enterWait() and
// leaveWait()), so that others can leave to the thread what it will look at anyway before it blocks.

#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <system_error>

namespace vantor::corla::rux::detail {

class WakeUpFd {
 public:
  WakeUpFd() : fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
  }
  ~WakeUpFd() { ::close(fd_); }
  WakeUpFd(const WakeUpFd&) = delete;
  WakeUpFd& operator=(const WakeUpFd&) = delete;

  int fd() const { return fd_; }

  void signal() noexcept {
    if (signalled_.exchange(true)) return;  // written since the last clear(), which has not read it yet
    std::uint64_t one = 1;
    // Cannot fail short of a counter overflow, which still leaves the fd readable.
    [[maybe_unused]] ssize_t n = ::write(fd_, &one, sizeof one);
  }

  // Sequentially consistent, as is every use of the flag: a thread that marks work for the waiting
  // thread and then finds it not waiting knows that the thread will see the mark before it blocks.
  void enterWait() noexcept { waiting_.store(true); }
  void leaveWait() noexcept { waiting_.store(false); }
  bool waiting() const noexcept { return waiting_.load(); }

  // Then the thread looks at what the signals stand for. Read first: a signal between the read and
  // the reset writes nothing, and what it stands for is looked at next all the same.
  void clear() noexcept {
    std::uint64_t count;
    [[maybe_unused]] ssize_t n = ::read(fd_, &count, sizeof count);
    signalled_.store(false);
  }

 private:
  int fd_;
  std::atomic<bool> signalled_{false};
  std::atomic<bool> waiting_{false};
};

}  // namespace vantor::corla::rux::detail
