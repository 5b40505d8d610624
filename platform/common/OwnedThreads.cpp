#include "vantor/corla/util/OwnedThreads.hpp"

#include <algorithm>

#include "vantor/corla/util/ThreadEnd.hpp"

namespace vantor::corla::util {

// The objects whose threads run, ended when this goes at exit. Made on first use after the reaper of
// endThread, and so destroyed before it: the threads handed over to the reaper meanwhile are still
// joined before the static objects of the libraries go.
class OwnedThreads::Live {
 public:
  static Live& instance() {
    static Live live;
    return live;
  }

  void add(const std::shared_ptr<OwnedThreads>& owner) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_) return;  // made while the process exits: ended by its owner
    owners_.erase(std::remove_if(owners_.begin(), owners_.end(), [](const auto& o) { return o.expired(); }),
                  owners_.end());
    owners_.push_back(owner);
  }

  ~Live() {
    std::vector<std::weak_ptr<OwnedThreads>> owners;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      closed_ = true;
      owners.swap(owners_);
    }
    for (const auto& weak : owners) {
      if (auto owner = weak.lock()) owner->end(true);
    }
  }

 private:
  Live() { prepareThreadEnd(); }

  std::mutex mutex_;
  bool closed_ = false;
  std::vector<std::weak_ptr<OwnedThreads>> owners_;
};

OwnedThreads::~OwnedThreads() = default;

void OwnedThreads::startThreads(const std::shared_ptr<OwnedThreads>& self, unsigned count,
                                const std::function<void()>& body) {
  Live& live = Live::instance();
  try {
    for (unsigned i = 0; i < std::max(1u, count); ++i) self->threads_.emplace_back(body);
  } catch (...) {
    self->end();  // the threads started so far
    throw;
  }
  live.add(self);
}

void OwnedThreads::end(bool atExit) {
  std::vector<std::thread> threads;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    if (state_ != State::Running) {
      // Being ended on another thread, maybe on one of these threads by the owner going there: at
      // exit, wait until it has joined them or handed them over to the reaper.
      if (atExit) ended_.wait(lock, [this] { return state_ == State::Ended; });
      return;
    }
    state_ = State::Ending;
    threads.swap(threads_);
  }
  stopThreads();
  bool onOwnThread = false;
  for (std::thread& thread : threads) {
    if (atExit && thread.get_id() == std::this_thread::get_id()) {
      onOwnThread = true;
      thread.detach();  // the process exits from this thread's work: it never returns to its loop
    } else {
      endThread(thread);
    }
  }
  // Nothing runs the queued work any more, and it may hold this object's owner.
  if (atExit && !onOwnThread) dropQueuedWork();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    state_ = State::Ended;
  }
  ended_.notify_all();
}

}  // namespace vantor::corla::util
