#pragma once
// Hands the completions of a client's calls to its executor in the order they come, with as few
// executor tasks as the executor can take them in: a completion posted while an earlier one still
// waits for the executor goes with it. A reader that completes a batch of replies thus wakes the
// executor once, not once per reply, and the executor completes their futures in one run.

#include <memory>
#include <vector>

#include <boost/thread/executors/loop_executor.hpp>

#include "vantor/corla/util/AdaptiveMutex.hpp"

namespace vantor::corla::rux::detail::rr::detail {

class CompletionOutbox : public std::enable_shared_from_this<CompletionOutbox> {
 public:
  // One call's completion, run on the executor thread.
  class Completion {
   public:
    virtual ~Completion() = default;
    virtual void run() noexcept = 0;
  };

  // `executor` outlives the outbox's tasks: they run on it, or are dropped with it.
  explicit CompletionOutbox(boost::executors::loop_executor& executor) : executor_(executor) {}

  // Queues `completion` after those posted before it, from any thread. The executor's own
  // exception when it is closed (the completion is then dropped, and so are those posted with it).
  void post(std::unique_ptr<Completion> completion);

 private:
  void runPosted();

  boost::executors::loop_executor& executor_;
  util::AdaptiveMutex mutex_;
  std::vector<std::unique_ptr<Completion>> posted_;   // under mutex_; a task is submitted for them
  std::vector<std::unique_ptr<Completion>> running_;  // the executor thread's
};

}  // namespace vantor::corla::rux::detail::rr::detail
