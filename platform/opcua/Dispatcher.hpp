#pragma once
// The client's callback thread: runs posted tasks (monitored-item and connection callbacks) in the
// order they were posted. A task that throws is logged; the thread goes on. The thread ends when the
// dispatcher stops, or at the process's exit before the static objects go (see util::OwnedThreads).

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "vantor/corla/util/LogRateLimit.hpp"
#include "vantor/corla/util/OwnedThreads.hpp"

namespace vantor::corla::opcua::detail {

class Dispatcher {
 public:
  Dispatcher();
  ~Dispatcher();
  Dispatcher(const Dispatcher&) = delete;
  Dispatcher& operator=(const Dispatcher&) = delete;

  void post(std::function<void()> task);
  bool onDispatchThread() const { return std::this_thread::get_id() == state_->threadId.load(); }

  // Drops the tasks not yet run and ends the thread: joins it, or, called from a task, lets the
  // thread end by itself once that task returns (the thread keeps its own state alive).
  void stop();

 private:
  struct State : util::OwnedThreads {
    static void start(const std::shared_ptr<State>& state);
    void run();
    void stopThreads() override;
    void dropQueuedWork() override;
    // The tasks not run yet, taken out under the lock: destroyed outside it, they may own the client.
    std::deque<std::function<void()>> takeTasks();

    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> tasks;
    bool stopping = false;
    std::atomic<std::thread::id> threadId{};
    util::LogRateLimit failureLog;
  };

  std::shared_ptr<State> state_;
};

}  // namespace vantor::corla::opcua::detail
