#pragma once
// An eventfd that wakes a thread blocked in zmq_poll; signal() is safe from any thread.

#include <sys/eventfd.h>
#include <unistd.h>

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
    std::uint64_t one = 1;
    // Cannot fail short of a counter overflow, which still leaves the fd readable.
    [[maybe_unused]] ssize_t n = ::write(fd_, &one, sizeof one);
  }

  void clear() noexcept {
    std::uint64_t count;
    [[maybe_unused]] ssize_t n = ::read(fd_, &count, sizeof count);
  }

 private:
  int fd_;
};

}  // namespace vantor::corla::rux::detail
