#include "vantor/corla/util/ThreadEnd.hpp"

#include <pthread.h>

#include <condition_variable>
#include <deque>
#include <mutex>

namespace vantor::corla::util {

namespace {

// Joins the threads handed over, one after the other, on a thread of its own. Made on first use,
// after the libraries it depends on have set up their static objects, and so destroyed, with
// every thread handed over joined, before theirs are.
class ThreadReaper {
 public:
  static ThreadReaper& instance() {
    static ThreadReaper reaper;
    return reaper;
  }

  void adopt(std::thread thread) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (closing_) {
      thread.detach();  // handed over while the process exits, after the reaper has gone
      return;
    }
    ending_.push_back(std::move(thread));
    if (!reaper_.joinable()) reaper_ = std::thread([this] { run(); });
    wake_.notify_one();
  }

  ~ThreadReaper() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      closing_ = true;
    }
    wake_.notify_one();
    if (reaper_.joinable()) reaper_.join();
  }

 private:
  ThreadReaper() = default;

  void run() {
    // Named on its own: a new thread takes the name of the one that made it.
    pthread_setname_np(pthread_self(), "thread-reaper");
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return closing_ || !ending_.empty(); });
      if (ending_.empty()) return;  // closing, and every thread handed over is joined
      std::thread thread = std::move(ending_.front());
      ending_.pop_front();
      lock.unlock();
      thread.join();
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::thread> ending_;
  bool closing_ = false;
  std::thread reaper_;
};

}  // namespace

void prepareThreadEnd() { ThreadReaper::instance(); }

void endThread(std::thread& thread) {
  if (!thread.joinable()) return;
  if (thread.get_id() == std::this_thread::get_id()) {
    ThreadReaper::instance().adopt(std::move(thread));
  } else {
    thread.join();
  }
}

}  // namespace vantor::corla::util
