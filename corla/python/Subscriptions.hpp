#pragma once
// Subscribing from Python: the callable behind a native callback, and the subscription handed back.

#include <memory>
#include <utility>

#include "corla/python/Gil.hpp"
#include "corla/python/OwnedEvent.hpp"
#include "vantor/corla/ps/Subscriber.hpp"

namespace vantor::corla::python {

// The subscription handed to Python. It keeps the Python subscriber object (and so the subscriber)
// alive while it lives: the callbacks are handed that object, and a transport may stop delivering
// once its subscriber goes. Closing or dropping it waits for a callback under way, which may need
// the interpreter lock: both happen without it.
class GilFreeSubscription : public ps::Subscription {
 public:
  GilFreeSubscription(std::unique_ptr<ps::Subscription> inner, py::object subscriber)
      : inner_(std::move(inner)), subscriber_(subscriber.release().ptr()) {}
  ~GilFreeSubscription() override {
    withoutGil([this] { inner_.reset(); });
    dropReference(subscriber_);  // no callback runs any more
  }
  void close() override {
    withoutGil([this] {
      if (inner_) inner_->close();
    });
  }

 private:
  std::unique_ptr<ps::Subscription> inner_;
  PyObject* subscriber_;
};

// The subscriber is passed as the Python object that subscribed (the subscription keeps it); the
// event as an owning copy, which Python may keep.
template <class T>
struct EventCallbackAdapter {
  std::shared_ptr<const PythonCallable> callable;
  PyObject* subscriber;

  void operator()(ps::Subscriber<T>&, const ps::DataEvent<T>& event) const {
    auto owned = ownedEvent(event);  // copied before taking the interpreter lock
    callable->call("a subscription callback",
                   [&](py::handle function) { function(py::handle(subscriber), py::cast(std::move(owned))); });
  }
};

template <class T>
struct NotifierCallbackAdapter {
  std::shared_ptr<const PythonCallable> callable;
  PyObject* subscriber;

  void operator()(ps::Subscriber<T>&) const {
    callable->call("a subscription notifier", [&](py::handle function) { function(py::handle(subscriber)); });
  }
};

enum class SubscriptionKind { Polled, AsyncEvents, AsyncNotifier };

// Subscribes `function` without the interpreter lock (the subscriber's lock may be held by a
// delivering thread that waits for the interpreter lock).
template <class T>
std::unique_ptr<ps::Subscription> subscribe(ps::Subscriber<T>& subscriber, const ps::DataEventFilter<T>& filter,
                                            py::function function, SubscriptionKind kind) {
  // The Python object that holds `subscriber`: the one the caller passed.
  py::object holder = py::cast(&subscriber, py::return_value_policy::reference);
  auto callable = std::make_shared<const PythonCallable>(std::move(function));
  PyObject* const handed = holder.ptr();
  std::unique_ptr<ps::Subscription> made = released([&]() -> std::unique_ptr<ps::Subscription> {
    switch (kind) {
      case SubscriptionKind::Polled:
        return subscriber.subscribe(filter, EventCallbackAdapter<T>{callable, handed});
      case SubscriptionKind::AsyncEvents:
        return subscriber.subscribeAsync(
            filter, typename ps::Subscriber<T>::EventCallback(EventCallbackAdapter<T>{callable, handed}));
      case SubscriptionKind::AsyncNotifier:
        break;
    }
    return subscriber.subscribeAsync(
        filter, typename ps::Subscriber<T>::NotifierCallback(NotifierCallbackAdapter<T>{callable, handed}));
  });
  return std::make_unique<GilFreeSubscription>(std::move(made), std::move(holder));
}

}  // namespace vantor::corla::python
