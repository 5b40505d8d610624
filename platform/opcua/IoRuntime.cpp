#include "platform/opcua/IoRuntime.hpp"

#include <algorithm>
#include <exception>

#include "vantor/corla/util/ThreadEnd.hpp"
#include "vantor/corla/util/logging.hpp"

namespace vantor::corla::opcua::detail {

// The runtimes alive, ended when this goes at exit. Made on first use after the reaper of
// util::endThread, and so destroyed before it: the threads handed over to the reaper meanwhile
// are still joined before the static objects of the libraries go.
class IoRuntime::Live {
 public:
  static Live& instance() {
    static Live live;
    return live;
  }

  void add(const std::shared_ptr<IoRuntime>& runtime) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_) return;  // made while the process exits: ended by its owner
    runtimes_.erase(std::remove_if(runtimes_.begin(), runtimes_.end(), [](const auto& r) { return r.expired(); }),
                    runtimes_.end());
    runtimes_.push_back(runtime);
  }

  ~Live() {
    std::vector<std::weak_ptr<IoRuntime>> runtimes;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      closed_ = true;
      runtimes.swap(runtimes_);
    }
    for (const auto& weak : runtimes) {
      if (auto runtime = weak.lock()) runtime->end(true);
    }
  }

 private:
  Live() { util::prepareThreadEnd(); }

  std::mutex mutex_;
  bool closed_ = false;
  std::vector<std::weak_ptr<IoRuntime>> runtimes_;
};

std::shared_ptr<IoRuntime> IoRuntime::start(unsigned threads) {
  Live& live = Live::instance();
  std::shared_ptr<IoRuntime> runtime(new IoRuntime());
  try {
    for (unsigned i = 0; i < std::max(1u, threads); ++i) {
      // Each thread shares the runtime: when the transport object goes inside a handler, the thread
      // leaves the context only after that handler.
      runtime->threads_.emplace_back([runtime] {
        for (;;) {
          try {
            runtime->io_.run();
            return;
          } catch (const std::exception& e) {
            LOG4CPLUS_ERROR(util::getLogger("tevra.corla.opcua.internal"), "OPC UA timer task failed: " << e.what());
          } catch (...) {
            LOG4CPLUS_ERROR(util::getLogger("tevra.corla.opcua.internal"), "OPC UA timer task failed");
          }
        }
      });
    }
  } catch (...) {
    runtime->end();  // the threads started so far
    throw;
  }
  live.add(runtime);
  return runtime;
}

void IoRuntime::end(bool atExit) {
  std::vector<std::thread> threads;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    if (state_ != State::Running) {
      // Being ended on another thread, maybe on one of these threads by the transport object going
      // there: at exit, wait until it has joined them or handed them over to the reaper.
      if (atExit) ended_.wait(lock, [this] { return state_ == State::Ended; });
      return;
    }
    state_ = State::Ending;
    threads.swap(threads_);
  }
  work_.reset();
  io_.stop();
  bool onOwnThread = false;
  for (std::thread& thread : threads) {
    if (atExit && thread.get_id() == std::this_thread::get_id()) {
      onOwnThread = true;
      thread.detach();  // the process exits from a handler: this thread never returns to the context
    } else {
      util::endThread(thread);
    }
  }
  // Nothing runs the queued work any more, and it may hold the transport object, and so this context.
  if (atExit && !onOwnThread) io_.shutdown();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    state_ = State::Ended;
  }
  ended_.notify_all();
}

}  // namespace vantor::corla::opcua::detail
