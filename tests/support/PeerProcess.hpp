#pragma once
// A helper process of a test: started with posix_spawn, its stdin and stdout either inherited or
// piped to the test. A piped peer stops when its stdin closes (it is killed after 5 s otherwise);
// an inheriting peer is killed when this goes.

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace testsupport {

class PeerProcess {
 public:
  enum class Io { Inherit, Piped };

  // `command` starts with the executable's path. Throws std::runtime_error when it cannot start.
  explicit PeerProcess(std::vector<std::string> command, Io io = Io::Inherit);
  ~PeerProcess();
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  // The exit code (128 + the signal for a killed peer), or -1 when it has not ended within
  // `timeout`.
  int wait(std::chrono::milliseconds timeout);

  // Piped: the next line the peer writes, without its newline; empty at end of output or time-out.
  std::string readLine(std::chrono::milliseconds timeout = std::chrono::seconds(10));

  // Piped: the value of the peer's "READY <value>" line (waited for up to 60 s); fails the test when
  // it does not come.
  std::string waitReady();

  void signal(int signalNumber);

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  int stdout_ = -1;
  std::string buffered_;
};

}  // namespace testsupport
