#pragma once
// A hostile subscriber for tests: it speaks ZMTP 3.0 over plain TCP sockets (no ZeroMQ of its own)
// and sends a publisher endpoint subscriptions as fast as the endpoint takes them, each to a topic
// frame it never sent before, over several connections at once. A connection that the publisher
// closes is opened again at once. Stops when destroyed.

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

class SubscriptionFlood {
 public:
  // `host` is an IPv4 address. Topic frames are 8 bytes: a count, then `frameTail` (4 bytes).
  SubscriptionFlood(std::string host, int port, std::string frameTail, int connections = 4);
  ~SubscriptionFlood();
  SubscriptionFlood(const SubscriptionFlood&) = delete;
  SubscriptionFlood& operator=(const SubscriptionFlood&) = delete;

  std::uint64_t subscriptionsWritten() const { return sent_; }
  std::uint64_t connectionsMade() const { return connections_; }

 private:
  void flood(std::uint32_t firstTopic);

  const std::string host_;
  const int port_;
  const std::string frameTail_;
  std::atomic<bool> stop_{false};
  std::atomic<std::uint64_t> sent_{0};
  std::atomic<std::uint64_t> connections_{0};
  std::vector<std::thread> threads_;
};

// A value in kB from /proc/<pid>/status, e.g. "VmRSS:" or "VmHWM:"; -1 when there is none.
long processStatusKiB(pid_t pid, const std::string& key);

}  // namespace testsupport
