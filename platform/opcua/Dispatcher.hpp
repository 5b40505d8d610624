#pragma once
// The client's callback thread: runs posted tasks (monitored-item and connection callbacks) in the
// order they were posted. A task that throws is logged; the thread goes on.

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "vantor/corla/util/LogRateLimit.hpp"

namespace vantor::corla::opcua::detail {

class Dispatcher {
 public:
  Dispatcher();
  ~Dispatcher();
  Dispatcher(const Dispatcher&) = delete;
  Dispatcher& operator=(const Dispatcher&) = delete;

  void post(std::function<void()> task);
  bool onDispatchThread() const { return std::this_thread::get_id() == threadId_; }

  // Drops the tasks not yet run and ends the thread: joins it, or, called from a task, lets the
  // thread end by itself once that task returns (the thread keeps its own state alive).
  void stop();

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> tasks;
    bool stopping = false;
    util::LogRateLimit failureLog;
  };
  static void run(const std::shared_ptr<State>& state);

  std::shared_ptr<State> state_;
  std::thread thread_;
  std::thread::id threadId_;
};

}  // namespace vantor::corla::opcua::detail
