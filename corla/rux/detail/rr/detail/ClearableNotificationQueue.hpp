#pragma once

#include <memory>

#include "corla/rr/details/NotificationQueue.hpp"

namespace vantor::corla::rux::detail::rr::detail {

// A listener queue that its owner can empty at once, as a client does when it closes.
template <class Listener>
class ClearableNotificationQueue : public vantor::corla::rr::details::NotificationQueue<Listener> {
  using Base = vantor::corla::rr::details::NotificationQueue<Listener>;

 public:
  static std::shared_ptr<ClearableNotificationQueue> create() {
    return Base::adopt(std::shared_ptr<ClearableNotificationQueue>(new ClearableNotificationQueue()));
  }

  // Drops every listener; on return none runs any more, except the one that called this.
  void clear() { this->clearListeners(); }

 private:
  ClearableNotificationQueue() = default;
};

}  // namespace vantor::corla::rux::detail::rr::detail
