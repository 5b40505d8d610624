/*
 * Routes samples from one DDS reader to the callbacks registered for them. When data arrives, the
 * reader listener wakes a delivery thread, which first tells the notifiers by reading and then
 * feeds the listener subscriptions by taking; synchronous subscriptions are served from a loan the
 * caller passes in. The entries live in three maps under mapsMutex_, and deliveries work on
 * snapshots of them, checking before a callback that the entry is still active and the manager
 * open. A manager must be owned by a shared_ptr before attach(), and shutdown() undoes attach()
 * and waits for running deliveries.
 */
#include "corla/dds/detail/ps/core/SubscriptionManager.hpp"

#include <condition_variable>
#include <stdexcept>
#include <vector>

#include <log4cplus/loggingmacros.h>
#include <fastdds/dds/core/status/StatusMask.hpp>

#include "corla/dds/compat/ReturnCode.hpp"
#include "corla/dds/detail/ps/core/Failures.hpp"
#include "vantor/corla/util/OwnedThreads.hpp"
#include "vantor/corla/util/util.hpp"

namespace vantor::corla::dds::detail::ps {

namespace {

using compat::dds::code;

// Runs an application callback on the DDS library's thread: nothing it throws gets further.
template <class F>
void guarded(const char* what, F&& call) {
  try {
    call();
  } catch (const std::exception& e) {
    LOG4CPLUS_ERROR(subscriberLogger(), what << " failed: " << e.what());
  } catch (...) {
    LOG4CPLUS_ERROR(subscriberLogger(), what << " failed");
  }
}

}  // namespace

// The thread that runs the asynchronous deliveries of one manager, ended by its shutdown, or at the
// process's exit before the static objects go (see util::OwnedThreads).
class SubscriptionManager::DeliveryThread : public util::OwnedThreads {
 public:
  // The thread shares this object while it runs; it reaches the manager only while that lives.
  static std::shared_ptr<DeliveryThread> start(const std::shared_ptr<SubscriptionManager>& manager) {
    // The lambda's copy of the pointer keeps this object alive until run() returns. The way back
    // to the manager is weak, because the manager owns this object through delivery_ and a strong
    // pointer would close a cycle.
    std::shared_ptr<DeliveryThread> thread(new DeliveryThread(manager));
    startThreads(thread, 1, [thread] { thread->run(); });
    return thread;
  }

  void wake() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Set under the mutex, so a wake that falls between the waiter's check and its sleep is not
      // lost. Wakes add up to one flag: three during a delivery cause one more pass, not three.
      pending_ = true;
    }
    changed_.notify_one();
  }

 private:
  explicit DeliveryThread(std::weak_ptr<SubscriptionManager> manager) : manager_(std::move(manager)) {}

  void run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      changed_.wait(lock, [this] { return pending_ || stopping_; });
      // Stopping wins over a pending wake, so samples that arrived just before the end are not
      // delivered.
      if (stopping_) return;
      // Cleared before the delivery starts, so data arriving during it sets the flag again and
      // gets another pass. The mutex is released for the callbacks, which keeps wake() from
      // blocking the library's thread meanwhile.
      pending_ = false;
      lock.unlock();
      if (auto manager = manager_.lock()) guarded("Dispatching DDS samples", [&] { manager->deliverAsynchronous(); });
      lock.lock();
    }
  }

  void stopThreads() override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_one();
  }

  const std::weak_ptr<SubscriptionManager> manager_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool pending_ = false;
  bool stopping_ = false;
};

void SubscriptionReaderListener::bind(const std::shared_ptr<SubscriptionManager>& manager) {
  std::lock_guard<std::mutex> lock(mutex_);
  manager_ = manager;
}

void SubscriptionReaderListener::unbind() {
  std::lock_guard<std::mutex> lock(mutex_);
  manager_.reset();
}

void SubscriptionReaderListener::on_data_available(fdds::DataReader* reader) {
  CallbackScope scope(*this, reader);
  std::shared_ptr<SubscriptionManager> manager;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The strong pointer keeps the manager alive for this call, and the mutex is free again before
    // the manager is entered, so unbind() does not wait for it.
    manager = manager_.lock();
  }
  if (manager) guarded("Dispatching DDS samples", [&] { manager->onDataAvailable(); });
}

void SubscriptionReaderListener::on_requested_deadline_missed(fdds::DataReader*,
                                                              const fdds::RequestedDeadlineMissedStatus&) {
  LOG4CPLUS_WARN(subscriberLogger(), "on_requested_deadline_missed");
}

void SubscriptionReaderListener::on_requested_incompatible_qos(fdds::DataReader*,
                                                               const fdds::RequestedIncompatibleQosStatus&) {
  LOG4CPLUS_WARN(subscriberLogger(), "Requested incompatible QoS ");
}

SubscriptionManager::SubscriptionManager(ReaderPtr reader, KeyOps keys, Freshness freshness, std::string uri)
    : keys_(keys), freshness_(freshness), uri_(std::move(uri)), reader_(std::move(reader)) {}

SubscriptionManager::~SubscriptionManager() { shutdown(); }

// Needs a manager already held by a shared_ptr, as shared_from_this() has nothing to share before
// that. The delivery thread and the binding come before set_listener, since the library may call
// the listener as soon as it is attached.
void SubscriptionManager::attach(std::shared_ptr<SubscriptionReaderListener> listener) {
  delivery_ = DeliveryThread::start(shared_from_this());
  listener_ = std::move(listener);
  listener_->bind(shared_from_this());
  const auto result = code(reader()->set_listener(listener_.get(), fdds::StatusMask::all()));
  if (result != compat::dds::RETCODE_OK) {
    listener_->unbind();
    raise(subscriberLogger(), withCode("Failed to attach a listener to the DDS reader", result));
  }
}

void SubscriptionManager::shutdown() {
  // The first caller does the work; the destructor's call after an explicit shutdown ends here.
  if (closed_.exchange(true)) return;
  ReaderPtr reader;
  {
    std::lock_guard<std::mutex> lock(mapsMutex_);
    // From here on reader() gives null, while the local pointer keeps the reader alive for
    // detaching the listener.
    reader.swap(reader_);
  }
  if (listener_) {
    // Unbound first, so a callback that arrives while the library is detaching finds no manager.
    // listener_ is null when attach() was not called.
    listener_->unbind();
    const auto result = code(reader->set_listener(nullptr, fdds::StatusMask::none()));
    if (result != compat::dds::RETCODE_OK)
      reportError(subscriberLogger(), withCode("Failed to set listener to none", result), true);
  }
  // A delivery under way on another thread ends first; on this thread (a callback closing its own
  // subscriber) the locks are re-entrant and the delivery stops at its next check.
  { std::lock_guard<std::recursive_mutex> wait(asynchronousLock_); }
  { std::lock_guard<std::recursive_mutex> wait(synchronousLock_); }
  if (delivery_) delivery_->end();  // from a callback on it, the thread ends once that returns
}

// The caller must hold mapsMutex_ for as long as it uses the returned reference.
SubscriptionManager::Map& SubscriptionManager::mapOf(Kind kind) {
  switch (kind) {
    case Kind::Listener:
      return listeners_;
    case Kind::Notifier:
      return notifiers_;
    case Kind::Synchronous:
      break;
  }
  return synchronous_;
}

ReaderPtr SubscriptionManager::reader() {
  std::lock_guard<std::mutex> lock(mapsMutex_);
  return reader_;
}

std::string SubscriptionManager::subscribe(Kind kind, FilterCore filter, Deliver deliver, Notify notify) {
  // One lock spans the check and the insertion, so two overlapping filters registered at the same
  // time cannot both pass. A filter with no instance, ANY_INSTANCE_STATE and no events overlaps
  // everything: once registered, it makes further calls fail, whatever their kind.
  std::lock_guard<std::mutex> lock(mapsMutex_);
  for (const Map* map : {&listeners_, &notifiers_, &synchronous_}) {
    for (const auto& registered : *map) {
      if (intersect(filter, registered.second->filter, keys_)) {
        raise(subscriberLogger(), "Filter intersects with an already registered subscription");
      }
    }
  }
  auto entry = std::make_shared<Entry>();
  entry->filter = std::move(filter);
  entry->deliver = std::move(deliver);
  entry->notify = std::move(notify);
  std::string key = util::newUUID();
  mapOf(kind).emplace(key, std::move(entry));
  return key;
}

void SubscriptionManager::unsubscribe(Kind kind, const std::string& key) {
  std::shared_ptr<Entry> entry;
  {
    std::lock_guard<std::mutex> lock(mapsMutex_);
    Map& map = mapOf(kind);
    auto it = map.find(key);
    // An unknown key is ignored.
    if (it == map.end()) return;
    entry = std::move(it->second);
    map.erase(it);
  }
  // Erasing does not reach snapshots already made; the flag does, at their next check. A callback
  // already running is not waited for. The entry was moved out of the map so that its callbacks,
  // if this is the last owner, are destroyed without mapsMutex_ held.
  entry->active = false;
}

std::vector<std::shared_ptr<SubscriptionManager::Entry>> SubscriptionManager::snapshot(Kind kind) {
  std::lock_guard<std::mutex> lock(mapsMutex_);
  std::vector<std::shared_ptr<Entry>> entries;
  for (const auto& registered : mapOf(kind)) entries.push_back(registered.second);
  return entries;
}

void SubscriptionManager::onDataAvailable() {
  if (delivery_) delivery_->wake();
}

void SubscriptionManager::deliverAsynchronous() {
  std::lock_guard<std::recursive_mutex> lock(asynchronousLock_);
  // Checked under the lock that shutdown() acquires after setting closed_: a delivery either sees
  // the flag here or is waited for there.
  if (closed_) return;
  const ReaderPtr reader = this->reader();
  if (!reader) return;
  // Notifiers go first because the listener pass takes samples out of the reader, leaving nothing
  // for them to find.
  dispatchToNotifiers(reader);
  dispatchToListeners(reader);
}

void SubscriptionManager::dispatchToNotifiers(const ReaderPtr& reader) {
  const auto entries = snapshot(Kind::Notifier);
  if (entries.empty()) return;
  std::vector<std::shared_ptr<Entry>> matched;
  {
    ReaderLoan loan(reader, subscriberLogger(),
                    "Subscription manager listener failed to return loaned data back to the middle-layer code:");
    // Reads with the default selection, so samples stay in the reader, and one that nobody takes
    // can trigger the notifier again at the next wake.
    const auto result = loan.read(SampleSelection{});
    if (result == compat::dds::RETCODE_NO_DATA) return;
    if (result != compat::dds::RETCODE_OK) {
      reportError(subscriberLogger(),
                  withCode("Subscription manager failed to read data when dispatching to notifiers", result), true);
      return;
    }
    for (const auto& entry : entries) {
      for (std::int32_t i = 0; i < loan.length(); ++i) {
        if (matches(entry->filter, keys_, loan.sample(i), loan.info(i))) {
          matched.push_back(entry);
          // One match is enough: five matching samples still make one call of this notifier per
          // pass.
          break;
        }
      }
    }
  }
  // The samples are back with the reader before a notifier reads them.
  for (const auto& entry : matched) {
    // Checked again here, since a notifier called earlier in this loop may have closed this one or
    // the whole subscriber.
    if (delivering(*entry)) guarded("A notifier callback", entry->notify);
  }
}

void SubscriptionManager::dispatchToListeners(const ReaderPtr& reader) {
  // Without listener subscriptions nothing may be taken, or the samples would be gone before a
  // notifier's owner or a poll could get them.
  if (snapshot(Kind::Listener).empty()) return;
  // Takes samples of any sample state, so that what the notifiers have read reaches the listeners
  // too, one at a time until the reader is empty: each sample is named new or not by whether its
  // instance was taken from before, however many arrived since the last wake.
  SampleSelection next;
  next.maxSamples = 1;
  while (!closed_) {
    ReaderLoan loan(reader, subscriberLogger(),
                    "Subscription manager listener failed to return loaned data back to the middle-layer code:");
    const auto result = loan.take(next);
    if (result != compat::dds::RETCODE_OK) return;
    // Renewed for each sample, so a subscription made in a callback can already get the next one.
    // A sample that no filter admits is consumed as well.
    const auto entries = snapshot(Kind::Listener);
    for (std::int32_t i = 0; i < loan.length(); ++i) {
      const fdds::SampleInfo& info = loan.info(i);
      if (!info.valid_data) continue;
      for (const auto& entry : entries) {
        if (!delivering(*entry)) continue;
        guarded("A subscription callback", [&] {
          // The tests run inside guarded too, so a throw from them or from instanceEventOf is
          // logged and the next entry still gets its turn.
          if (!freshness_.fresh(info) || !matches(entry->filter, keys_, loan.sample(i), info)) return;
          entry->deliver(loan.sample(i), info, entry->filter.state, instanceEventOf(info), sourceTimestampOf(info));
        });
      }
    }
  }
}

void SubscriptionManager::deliverToSynchronous(const ReaderLoan& loan) {
  std::lock_guard<std::recursive_mutex> lock(synchronousLock_);
  const auto entries = snapshot(Kind::Synchronous);
  for (const auto& entry : entries) {
    for (std::int32_t i = 0; i < loan.length(); ++i) {
      // Asked before each sample: a callback that closes its subscription on the second of five
      // samples does not get the other three.
      if (!delivering(*entry)) break;
      const fdds::SampleInfo& info = loan.info(i);
      if (!freshness_.usable(info) || !matches(entry->filter, keys_, loan.sample(i), info)) continue;
      // Outside the try on purpose of the contract: a failure to deduce the event reaches the
      // caller of poll, unlike an exception from the callback.
      const auto event = instanceEventOf(info);
      try {
        entry->deliver(loan.sample(i), info, entry->filter.state, event, sourceTimestampOf(info));
      } catch (...) {
        // Callbacks run by poll never reach its caller.
      }
    }
  }
}

DdsSubscription::DdsSubscription(std::string key, SubscriptionManager::Kind kind,
                                 std::shared_ptr<SubscriptionManager> manager, std::shared_ptr<void> subscriber)
    : key_(std::move(key)), kind_(kind), manager_(std::move(manager)), subscriber_(std::move(subscriber)) {}

DdsSubscription::~DdsSubscription() { close(); }

void DdsSubscription::close() {
  // The first close unsubscribes, and the destructor's later call does nothing. This also works
  // after the manager's shutdown, which leaves the maps in place.
  if (closed_.exchange(true)) return;
  manager_->unsubscribe(kind_, key_);
}

}  // namespace vantor::corla::dds::detail::ps
