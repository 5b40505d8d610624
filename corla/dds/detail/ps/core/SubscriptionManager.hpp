#pragma once
// The subscriptions of one DDS subscriber, for any structure type: the synchronous ones that poll
// serves on the caller's thread, and the asynchronous ones (with a data event, or notifiers
// without) that the reader listener serves on the DDS library's thread.
//
// Registrations and closes take only the short lock of the subscription maps, never held while a
// callback runs, so a callback may subscribe, close a subscription or close its subscriber. The
// deliveries of each kind are serialised by a lock of their own, re-entrant for the delivering
// thread (a callback that polls again). Every event owns a copy of its sample.
//
// The asynchronous callbacks run on a delivery thread of the subscriber, which the reader listener
// only wakes: the library calls the listener with the reader's lock held (in-process, inside the
// publishing thread's write), and a callback run there that makes an endpoint, or publishes on its
// own topic, would wait on the library's locks or nest without end. No exception of a callback
// reaches a thread of the library.

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <fastdds/dds/subscriber/DataReaderListener.hpp>

#include "corla/dds/detail/ps/core/Samples.hpp"
#include "vantor/corla/ps/Subscriber.hpp"

namespace vantor::corla::dds::detail::ps {

class SubscriptionManager;

// The listener of a subscriber's reader. It lives as long as the reader (see holdReader) and
// reaches the manager only while the manager is bound to it.
class SubscriptionReaderListener : public TrackedReaderListener {
 public:
  void bind(const std::shared_ptr<SubscriptionManager>& manager);
  void unbind();

  void on_data_available(fdds::DataReader* reader) override;
  void on_requested_deadline_missed(fdds::DataReader* reader,
                                    const fdds::RequestedDeadlineMissedStatus& status) override;
  void on_requested_incompatible_qos(fdds::DataReader* reader,
                                     const fdds::RequestedIncompatibleQosStatus& status) override;

 private:
  std::mutex mutex_;
  std::weak_ptr<SubscriptionManager> manager_;
};

class SubscriptionManager : public std::enable_shared_from_this<SubscriptionManager> {
 public:
  enum class Kind { Synchronous, Listener, Notifier };
  // Makes the event of a taken sample (copying it) and calls the application's callback.
  using Deliver =
      std::function<void(const void* sample, const fdds::SampleInfo& info, ::vantor::corla::ps::InstanceState state,
                         ::vantor::corla::ps::InstanceEvent event, double sourceTimestamp)>;
  using Notify = std::function<void()>;

  SubscriptionManager(ReaderPtr reader, KeyOps keys, Freshness freshness, std::string uri);
  ~SubscriptionManager();
  SubscriptionManager(const SubscriptionManager&) = delete;
  SubscriptionManager& operator=(const SubscriptionManager&) = delete;

  // Binds the listener and attaches it to the reader with every status; std::runtime_error "Failed
  // to attach a listener to the DDS reader code:N" when the library refuses.
  void attach(std::shared_ptr<SubscriptionReaderListener> listener);
  // Detaches the listener, ends the deliveries and waits for one under way on another thread; the
  // manager lets go of the reader. Subscriptions closed later only set their flag.
  void shutdown();

  // Registers a subscription of the kind; its key. A filter that intersects a registered one of any
  // kind is refused with std::runtime_error "Filter intersects with an already registered
  // subscription", and nothing is registered.
  std::string subscribe(Kind kind, FilterCore filter, Deliver deliver, Notify notify);
  void unsubscribe(Kind kind, const std::string& key);

  // From the listener: wakes the delivery thread, which serves the notifiers, then the listener
  // subscriptions, with every sample there is by then.
  void onDataAvailable();
  // From poll: the samples of one take to the synchronous subscriptions, in key order, each sample
  // that is valid, fresh and matches. Exceptions of the callbacks are swallowed; one of the instance
  // event rule passes.
  void deliverToSynchronous(const ReaderLoan& loan);

 private:
  struct Entry {
    FilterCore filter;
    Deliver deliver;
    Notify notify;
    std::atomic<bool> active{true};
  };
  using Map = std::map<std::string, std::shared_ptr<Entry>>;

  class DeliveryThread;

  void deliverAsynchronous();
  Map& mapOf(Kind kind);
  std::vector<std::shared_ptr<Entry>> snapshot(Kind kind);
  ReaderPtr reader();
  bool delivering(const Entry& entry) const { return !closed_ && entry.active; }
  void dispatchToNotifiers(const ReaderPtr& reader);
  void dispatchToListeners(const ReaderPtr& reader);

  const KeyOps keys_;
  const Freshness freshness_;
  const std::string uri_;
  std::shared_ptr<SubscriptionReaderListener> listener_;
  std::shared_ptr<DeliveryThread> delivery_;
  std::mutex mapsMutex_;  // the maps and the reader share
  ReaderPtr reader_;
  Map listeners_;
  Map notifiers_;
  Map synchronous_;
  std::recursive_mutex asynchronousLock_;  // one asynchronous delivery at a time
  std::recursive_mutex synchronousLock_;   // one synchronous delivery at a time
  std::atomic<bool> closed_{false};
};

// The handle of one subscription: closing it (or destroying it) takes the subscription out of its
// manager, once. It keeps the subscriber alive.
class DdsSubscription : public ::vantor::corla::ps::Subscription {
 public:
  DdsSubscription(std::string key, SubscriptionManager::Kind kind, std::shared_ptr<SubscriptionManager> manager,
                  std::shared_ptr<void> subscriber);
  ~DdsSubscription() override;
  void close() override;

 private:
  const std::string key_;
  const SubscriptionManager::Kind kind_;
  std::shared_ptr<SubscriptionManager> manager_;
  std::shared_ptr<void> subscriber_;
  std::atomic<bool> closed_{false};
};

class SyncDdsSubscription final : public DdsSubscription {
 public:
  using DdsSubscription::DdsSubscription;
};

class AsyncDdsSubscription final : public DdsSubscription {
 public:
  using DdsSubscription::DdsSubscription;
};

class AsyncDdsSubscriptionNotifier final : public DdsSubscription {
 public:
  using DdsSubscription::DdsSubscription;
};

}  // namespace vantor::corla::dds::detail::ps
