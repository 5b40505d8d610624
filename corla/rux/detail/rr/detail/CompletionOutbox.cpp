#include "corla/rux/detail/rr/detail/CompletionOutbox.hpp"

#include <mutex>
#include <utility>

namespace vantor::corla::rux::detail::rr::detail {

void CompletionOutbox::post(std::unique_ptr<Completion> completion) {
  bool first;
  {
    std::lock_guard<util::AdaptiveMutex> lock(mutex_);
    first = posted_.empty();
    posted_.push_back(std::move(completion));
  }
  if (!first) return;  // the task submitted for the first runs it
  try {
    executor_.submit([self = shared_from_this()] { self->runPosted(); });
  } catch (...) {
    std::lock_guard<util::AdaptiveMutex> lock(mutex_);
    posted_.clear();  // else no later post would submit a task again
    throw;
  }
}

// A completion posted while these run finds the list empty and submits a task of its own, which
// runs after this one.
void CompletionOutbox::runPosted() {
  {
    std::lock_guard<util::AdaptiveMutex> lock(mutex_);
    running_.swap(posted_);
  }
  for (const auto& completion : running_) completion->run();
  running_.clear();  // keeps its room for the next run
}

}  // namespace vantor::corla::rux::detail::rr::detail
