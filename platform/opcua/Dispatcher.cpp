#include "platform/opcua/Dispatcher.hpp"

#include <exception>

#include "vantor/corla/util/LogRateLimit.hpp"
#include "vantor/corla/util/ThreadEnd.hpp"
#include "vantor/corla/util/logging.hpp"

namespace vantor::corla::opcua::detail {

Dispatcher::Dispatcher() : state_(std::make_shared<State>()) {
  thread_ = std::thread([state = state_] { run(state); });
  threadId_ = thread_.get_id();
}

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
  std::deque<std::function<void()>> dropped;  // destroyed outside the lock: they may own the client
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->stopping = true;
    dropped.swap(state_->tasks);
  }
  state_->wake.notify_one();
  util::endThread(thread_);
}

void Dispatcher::run(const std::shared_ptr<State>& state) {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock<std::mutex> lock(state->mutex);
      state->wake.wait(lock, [&] { return state->stopping || !state->tasks.empty(); });
      if (state->stopping) return;
      task = std::move(state->tasks.front());
      state->tasks.pop_front();
    }
    try {
      task();
    } catch (const std::exception& e) {
      CORLA_LOG_LIMITED(state->failureLog, LOG4CPLUS_ERROR, util::getLogger("tevra.corla.opcua.internal"),
                        "OPC UA callback failed: " << e.what());
    } catch (...) {
      CORLA_LOG_LIMITED(state->failureLog, LOG4CPLUS_ERROR, util::getLogger("tevra.corla.opcua.internal"),
                        "OPC UA callback failed");
    }
  }
}

}  // namespace vantor::corla::opcua::detail
