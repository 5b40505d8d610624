#pragma once
// The I/O context of the transport object and the threads that run it.
//
// The threads end once: when the transport object goes, or at the process's exit if it is still held
// then, by the application or by work queued on its own context (the stop of a subscriber released
// just before main returns holds it until that has run). At exit they end before the static objects
// that their work may still use (loggers among them) are destroyed: the handlers under way run to
// their end, and the work still queued is dropped.

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

namespace vantor::corla::opcua::detail {

class IoRuntime {
 public:
  // A new context run by `threads` threads (at least one).
  static std::shared_ptr<IoRuntime> start(unsigned threads);

  boost::asio::io_context& context() { return io_; }

  // Stops the context and ends the threads; the calling thread may be one of them. Does nothing when
  // they are being ended already.
  void end() { end(false); }

 private:
  class Live;

  // An I/O context whose queued work can be dropped while it lives on (held by the transport object).
  struct Context : boost::asio::io_context {
    using boost::asio::io_context::shutdown;
  };
  enum class State { Running, Ending, Ended };

  IoRuntime() = default;
  // At exit: also waits for an end under way on another thread, and drops the queued work.
  void end(bool atExit);

  Context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_{boost::asio::make_work_guard(io_)};
  std::mutex mutex_;
  std::condition_variable ended_;
  State state_ = State::Running;
  std::vector<std::thread> threads_;
};

}  // namespace vantor::corla::opcua::detail
