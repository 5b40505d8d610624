#pragma once

namespace vantor::corla::rux::detail::rr::detail {

// Marks the thread that is starting a synchronous call. The client then attaches the call's reply
// continuation (the stub's conversion of the reply, nothing of the application's) to run where the
// reply completes, the transport's poller thread, instead of on its executor: the waiting caller is
// woken once, not twice. Only the caller ever sees that call's future.
class SynchronousCallScope {
 public:
  SynchronousCallScope() : previous_(active()) { active() = true; }
  ~SynchronousCallScope() { active() = previous_; }
  SynchronousCallScope(const SynchronousCallScope&) = delete;
  SynchronousCallScope& operator=(const SynchronousCallScope&) = delete;

  static bool& active() {
    static thread_local bool value = false;
    return value;
  }

 private:
  const bool previous_;
};

}  // namespace vantor::corla::rux::detail::rr::detail
