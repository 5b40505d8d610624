#pragma once
// The I/O context of the transport object and the threads that run it, ended when the transport
// object goes, or at the process's exit if it is still held then (the stop of a subscriber released
// just before main returns holds it until that has run); see util::OwnedThreads.

#include <memory>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include "vantor/corla/util/OwnedThreads.hpp"

namespace vantor::corla::opcua::detail {

class IoRuntime : public util::OwnedThreads {
 public:
  // A new context run by `threads` threads (at least one).
  static std::shared_ptr<IoRuntime> start(unsigned threads);

  boost::asio::io_context& context() { return io_; }

 private:
  // An I/O context whose queued work can be dropped while it lives on (held by the transport object).
  struct Context : boost::asio::io_context {
    using boost::asio::io_context::shutdown;
  };

  IoRuntime() = default;
  void stopThreads() override;
  void dropQueuedWork() override { io_.shutdown(); }

  Context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_{boost::asio::make_work_guard(io_)};
};

}  // namespace vantor::corla::opcua::detail
