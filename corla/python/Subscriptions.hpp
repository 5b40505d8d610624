#pragma once
// Subscribing from Python: the callable behind a native callback, and the subscription handed back.

#include <memory>
#include <utility>

#include "corla/python/Gil.hpp"
#include "corla/python/OwnedEvent.hpp"
#include "vantor/corla/ps/Subscriber.hpp"

namespace vantor::corla::python {

// Closing or dropping the subscription waits for a callback under way, which may need the
// interpreter lock: both happen without it.
class GilFreeSubscription : public ps::Subscription {
 public:
  explicit GilFreeSubscription(std::unique_ptr<ps::Subscription> inner) : inner_(std::move(inner)) {}
  ~GilFreeSubscription() override {
    withoutGil([this] { inner_.reset(); });
  }
  void close() override {
    withoutGil([this] {
      if (inner_) inner_->close();
    });
  }

 private:
  std::unique_ptr<ps::Subscription> inner_;
};

// The subscriber is passed as a reference to the native object (the existing Python object where
// one holds it); the event as an owning copy, which Python may keep.
template <class T>
struct EventCallbackAdapter {
  std::shared_ptr<const PythonCallable> callable;

  void operator()(ps::Subscriber<T>& subscriber, const ps::DataEvent<T>& event) const {
    auto owned = ownedEvent(event);  // copied before taking the interpreter lock
    callable->call("a subscription callback", [&](py::handle function) {
      function(py::cast(&subscriber, py::return_value_policy::reference), py::cast(std::move(owned)));
    });
  }
};

template <class T>
struct NotifierCallbackAdapter {
  std::shared_ptr<const PythonCallable> callable;

  void operator()(ps::Subscriber<T>& subscriber) const {
    callable->call("a subscription notifier",
                   [&](py::handle function) { function(py::cast(&subscriber, py::return_value_policy::reference)); });
  }
};

enum class SubscriptionKind { Polled, AsyncEvents, AsyncNotifier };

// Subscribes `function` without the interpreter lock (the subscriber's lock may be held by a
// delivering thread that waits for the interpreter lock).
template <class T>
std::unique_ptr<ps::Subscription> subscribe(ps::Subscriber<T>& subscriber, const ps::DataEventFilter<T>& filter,
                                            py::function function, SubscriptionKind kind) {
  auto callable = std::make_shared<const PythonCallable>(std::move(function));
  std::unique_ptr<ps::Subscription> made;
  {
    GilRelease release;
    switch (kind) {
      case SubscriptionKind::Polled:
        made = subscriber.subscribe(filter, EventCallbackAdapter<T>{callable});
        break;
      case SubscriptionKind::AsyncEvents:
        made = subscriber.subscribeAsync(filter,
                                         typename ps::Subscriber<T>::EventCallback(EventCallbackAdapter<T>{callable}));
        break;
      case SubscriptionKind::AsyncNotifier:
        made = subscriber.subscribeAsync(
            filter, typename ps::Subscriber<T>::NotifierCallback(NotifierCallbackAdapter<T>{callable}));
        break;
    }
  }
  return std::make_unique<GilFreeSubscription>(std::move(made));
}

}  // namespace vantor::corla::python
