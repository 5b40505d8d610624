/*
 * Runs posted callbacks one at a time: post appends to a queue under the mutex, and run takes the
 * front task and calls it with the mutex released. Queue, stop flag and condition variable sit in
 * a State that the thread's lambda shares, so they can outlive the Dispatcher. Once the flag is
 * set, new posts are dropped and queued tasks are discarded unrun.
 */
#include "platform/opcua/Dispatcher.hpp"

#include <exception>

#include "vantor/corla/util/LogRateLimit.hpp"
#include "vantor/corla/util/logging.hpp"

namespace vantor::corla::opcua::detail {

Dispatcher::Dispatcher() : state_(std::make_shared<State>()) { State::start(state_); }

Dispatcher::~Dispatcher() { stop(); }

void Dispatcher::post(std::function<void()> task) {
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    if (state_->stopping) return;
    state_->tasks.push_back(std::move(task));
  }
  state_->wake.notify_one();
}

void Dispatcher::stop() {
  // The returned deque is a temporary destroyed at the end of this statement, after the lock is
  // released and before end() is called.
  state_->takeTasks();
  state_->end();
}

void Dispatcher::State::start(const std::shared_ptr<State>& state) {
  startThreads(state, 1, [state] { state->run(); });
}

std::deque<std::function<void()>> Dispatcher::State::takeTasks() {
  std::deque<std::function<void()>> taken;
  {
    std::lock_guard<std::mutex> lock(mutex);
    stopping = true;
    taken.swap(tasks);
  }
  wake.notify_one();
  return taken;
}

void Dispatcher::State::stopThreads() { takeTasks(); }

void Dispatcher::State::dropQueuedWork() { takeTasks(); }

void Dispatcher::State::run() {
  // Stored before the first task, so onDispatchThread() holds true inside a task.
  threadId = std::this_thread::get_id();
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock<std::mutex> lock(mutex);
      wake.wait(lock, [&] { return stopping || !tasks.empty(); });
      if (stopping) return;
      task = std::move(tasks.front());
      tasks.pop_front();
    }
    try {
      task();
    } catch (const std::exception& e) {
      CORLA_LOG_LIMITED(failureLog, LOG4CPLUS_ERROR, util::getLogger("tevra.corla.opcua.internal"),
                        "OPC UA callback failed: " << e.what());
    } catch (...) {
      CORLA_LOG_LIMITED(failureLog, LOG4CPLUS_ERROR, util::getLogger("tevra.corla.opcua.internal"),
                        "OPC UA callback failed");
    }
  }
}

}  // namespace vantor::corla::opcua::detail
