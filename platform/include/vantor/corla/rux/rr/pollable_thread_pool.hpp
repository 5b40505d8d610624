#pragma once
// The reply executor of a RuxServer, drained by the server's own thread.

#include <pthread.h>

#include <atomic>
#include <functional>
#include <utility>

#include <log4cplus/logger.h>
#include <boost/thread/concurrent_queues/sync_queue.hpp>
#include <boost/thread/csbl/devector.hpp>
#include <boost/thread/executors/work.hpp>

namespace vantor::corla::rux::detail::rr::detail {

// Work submitted on the owner thread runs at once, on that thread. Work submitted on any other
// thread is queued, then the wake-up function is called; the owner runs it with try_executing_one.
// A Boost.Thread executor: attach continuations through
// boost::executors::executor_ref<pollable_thread_pool> (RuxServer::replyExecutorRef, which lives as
// long as continuations may refer to it).
class pollable_thread_pool {
 public:
  using work = boost::executors::work;

  // `wakeUp` is called after each queued submission, outside the queue's lock.
  explicit pollable_thread_pool(std::function<void()> wakeUp);
  pollable_thread_pool(const pollable_thread_pool&) = delete;
  pollable_thread_pool& operator=(const pollable_thread_pool&) = delete;

  // The thread that drains the pool; set by it before anything can be submitted.
  void setOwnerThread(pthread_t owner);
  bool isOwnerThread() const;

  void submit(work&& closure);
  template <class Closure>
  void submit(Closure&& closure) {
    submit(work(std::forward<Closure>(closure)));
  }

  // Runs the first queued work item; false when there is none. A work item that raises is logged.
  bool try_executing_one();

  // After close, work from other threads is dropped with a log line instead of raising: it is a
  // future completed after its server stopped, and raising would hit the completing thread.
  void close();
  bool closed();

 private:
  boost::concurrent::sync_queue<work, boost::csbl::devector<work>> queue_;
  std::atomic<pthread_t> owner_{};
  std::function<void()> wakeUp_;
  log4cplus::Logger logger_;
};

}  // namespace vantor::corla::rux::detail::rr::detail
