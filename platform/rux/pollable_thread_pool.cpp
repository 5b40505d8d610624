/*
 * Queues reply work from other threads for one owner thread, which is woken after each push and
 * runs it through try_executing_one. After close, work already queued can still be pulled, but new
 * work is dropped with a warning.
 */
#include "vantor/corla/rux/rr/pollable_thread_pool.hpp"

#include <exception>

#include <log4cplus/loggingmacros.h>

#include "vantor/corla/util/logging.hpp"

namespace vantor::corla::rux::detail::rr::detail {

pollable_thread_pool::pollable_thread_pool(std::function<void()> wakeUp)
    : wakeUp_(std::move(wakeUp)), logger_(util::getLogger("tevra.corla.rux.server")) {}

void pollable_thread_pool::setOwnerThread(pthread_t owner) { owner_ = owner; }

bool pollable_thread_pool::isOwnerThread() const {
  const pthread_t owner = owner_.load();
  // A default pthread_t means no owner, so submit then queues on every thread.
  return owner != pthread_t{} && pthread_equal(owner, pthread_self());
}

void pollable_thread_pool::submit(work&& closure) {
  if (isOwnerThread()) {
    // Runs ahead of anything queued, and its exceptions reach the submitter; those of queued work
    // are only logged.
    closure();
    return;
  }
  try {
    queue_.push(std::move(closure));
  } catch (const boost::concurrent::sync_queue_is_closed&) {
    LOG4CPLUS_WARN(logger_, "Reply work dropped: the server has stopped");
    return;
  }
  // After the push, so that the woken thread finds the work.
  wakeUp_();
}

bool pollable_thread_pool::try_executing_one() {
  work closure;
  if (queue_.try_pull(closure) != boost::concurrent::queue_op_status::success) return false;
  try {
    closure();
  } catch (const std::exception& e) {
    LOG4CPLUS_ERROR(logger_, "Reply work failed: " << e.what());
  } catch (...) {
    LOG4CPLUS_ERROR(logger_, "Reply work failed with an unknown exception");
  }
  return true;
}

void pollable_thread_pool::close() { queue_.close(); }

bool pollable_thread_pool::closed() { return queue_.closed(); }

}  // namespace vantor::corla::rux::detail::rr::detail
