/*
 * Collects what the transport reports to a handler so that a test on another thread can wait for
 * it and inspect it. Events come in through the callbacks, which store them under one mutex and
 * then signal a condition variable. The waiting methods sleep on that variable, and the accessors
 * return copies taken under the same mutex. Nothing is ever cleared, so counts run from the
 * recorder's construction.
 */
#pragma once
// An event handler that records the transport's events and reads every readable message whole.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "vantor/corla/rux/EventsHandler.hpp"
#include "vantor/corla/rux/RuxHelpers.hpp"

namespace ruxtest {

using vantor::corla::rux::detail::EventsHandler;
using vantor::corla::rux::detail::RuxCorlaEvent;

using namespace std::chrono_literals;

// Returns an empty vector if no message is waiting. Only the first frame is tried without
// blocking: ZeroMQ delivers a multipart message whole, so once one frame is there the others are
// too.
inline std::vector<std::string> readMessage(zmq::socket_t& socket) {
  using vantor::corla::rux::detail::receiveFrame;
  std::vector<std::string> frames;
  zmq::message_t frame;
  if (!receiveFrame(socket, frame, zmq::recv_flags::dontwait)) return frames;
  frames.push_back(frame.to_string());
  while (socket.get(zmq::sockopt::rcvmore)) {
    (void)receiveFrame(socket, frame, zmq::recv_flags::none);
    frames.push_back(frame.to_string());
  }
  return frames;
}

class Recorder : public EventsHandler {
 public:
  // Runs after an event is recorded, on the poller thread.
  using Hook = std::function<void(std::shared_ptr<zmq::socket_t>&, RuxCorlaEvent)>;

  explicit Recorder(Hook hook = {}) : hook_(std::move(hook)) {}

  // The message is read before the mutex is taken, so the socket is used only on the thread that
  // makes the callback and waiting tests are not held up by it.
  bool events(std::shared_ptr<zmq::socket_t>& socket, RuxCorlaEvent event) override {
    std::vector<std::string> message;
    if (event == vantor::corla::rux::detail::POLLER_READABLE) message = readMessage(*socket);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      events_.push_back(event);
      if (event == vantor::corla::rux::detail::REGISTERED) socket_ = socket;
      // A readable event that yields no message still counts as an event, so the two lists may
      // differ in length.
      if (!message.empty()) messages_.push_back(std::move(message));
    }
    changed_.notify_all();
    // Called with the mutex released, so a hook may use count() or the other accessors; the mutex
    // is not recursive and would otherwise deadlock.
    if (hook_) hook_(socket, event);
    return true;
  }

  void requestDropped(std::int32_t sequenceNumber) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      dropped_.push_back(sequenceNumber);
    }
    changed_.notify_all();
  }

  bool waitForDropped(std::size_t count, std::chrono::milliseconds timeout = 10s) {
    return waitUntil([&] { return dropped_.size() >= count; }, timeout);
  }

  std::vector<std::int32_t> dropped() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return dropped_;
  }

  bool waitForEvent(RuxCorlaEvent event, std::chrono::milliseconds timeout = 10s) {
    return waitForCount(event, 1, timeout);
  }

  // Counts from the start, not from the call: to wait for a reconnection, ask for two CONNECTED
  // events. Returns at once if they are already there.
  bool waitForCount(RuxCorlaEvent event, std::size_t count, std::chrono::milliseconds timeout = 10s) {
    return waitUntil(
        [&] { return static_cast<std::size_t>(std::count(events_.begin(), events_.end(), event)) >= count; }, timeout);
  }

  bool waitForMessages(std::size_t count, std::chrono::milliseconds timeout = 10s) {
    return waitUntil([&] { return messages_.size() >= count; }, timeout);
  }

  std::size_t count(RuxCorlaEvent event) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<std::size_t>(std::count(events_.begin(), events_.end(), event));
  }

  std::vector<RuxCorlaEvent> events() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }

  std::vector<std::vector<std::string>> messages() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_;
  }

  // Null until REGISTERED has been recorded; afterwards the recorder shares ownership of the
  // socket.
  std::shared_ptr<zmq::socket_t> socket() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return socket_;
  }

 private:
  // The predicate runs with the mutex held, so it must read the fields directly and not through
  // the locking accessors. It is tested before the first wait and again on time-out, so a change
  // made before the call is not missed.
  template <class Predicate>
  bool waitUntil(Predicate predicate, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, predicate);
  }

  Hook hook_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<RuxCorlaEvent> events_;
  std::vector<std::vector<std::string>> messages_;
  std::shared_ptr<zmq::socket_t> socket_;
  std::vector<std::int32_t> dropped_;
};

}  // namespace ruxtest
