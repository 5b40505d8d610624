#pragma once
// A helper process (rux_peer) with its stdin and stdout piped: it stops when its stdin closes.

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace ruxtest {

class PeerProcess {
 public:
  // Runs the target's peer with `arguments`, or another program when the first is an absolute path.
  explicit PeerProcess(const std::vector<std::string>& arguments);
  // Closes the peer's stdin and waits for it; kills it if it has not ended after 5 s.
  ~PeerProcess();
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;

  // The next line the peer writes, without its newline; empty at end of output or time-out.
  std::string readLine(std::chrono::milliseconds timeout = std::chrono::seconds(10));

  // The value of the peer's "READY <value>" line; fails the test when it does not come.
  std::string waitReady();

  void signal(int signalNumber);

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  int stdout_ = -1;
  std::string buffered_;
};

}  // namespace ruxtest
