#pragma once
// The threads that an object of this library runs, ended once: by end() when their owner goes, or at
// the process's exit if the object is still held then (by the application, or by work under way on its
// own threads, such as a callback holding the last share of an entity). At exit they end before the
// static objects that their work may still use (loggers among them) are destroyed: the work under way
// runs to its end, and the work still queued is dropped.

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace vantor::corla::util {

class OwnedThreads {
 public:
  OwnedThreads(const OwnedThreads&) = delete;
  OwnedThreads& operator=(const OwnedThreads&) = delete;
  virtual ~OwnedThreads();

  // Stops the threads and ends them; the calling thread may be one of them. Does nothing when they
  // are being ended already. The caller holds a share of this object.
  void end() { end(false); }

 protected:
  OwnedThreads() = default;

  // Starts `count` threads (at least one) running `body`, which returns once stopThreads() has been
  // called, and has the process's exit end them if `self` (this object) is still alive then. When a
  // thread cannot be started, ends those started and throws.
  static void startThreads(const std::shared_ptr<OwnedThreads>& self, unsigned count,
                           const std::function<void()>& body);

  // Asks the threads to return; runs once, maybe on one of them.
  virtual void stopThreads() = 0;
  // At exit, once the threads have returned: frees what their queued work holds.
  virtual void dropQueuedWork() {}

 private:
  class Live;
  enum class State { Running, Ending, Ended };

  // At exit: also waits for an end under way on another thread, and drops the queued work.
  void end(bool atExit);

  std::mutex mutex_;
  std::condition_variable ended_;
  State state_ = State::Running;
  std::vector<std::thread> threads_;
};

}  // namespace vantor::corla::util
