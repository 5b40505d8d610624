/*
 * Takes samples from one DDS data reader and passes them on as visits, as loaned samples, as data
 * events or as deliveries to subscriptions. The read calls share one path: check the state, get a
 * share of the reader, take a loan, drop what the freshness check rejects, and give the loan back.
 * poll and readDataEvents put a SampleWait in front of it to sleep until unread samples arrive.
 * Samples are taken, not merely read, so one call's samples are gone for the others. close() swaps
 * the reader and the manager out under entitiesMutex_, and calls under way finish on their own
 * shares.
 */
#include "corla/dds/detail/ps/core/DdsSubscriberCore.hpp"

#include <algorithm>

#include <log4cplus/loggingmacros.h>
#include <fastdds/dds/core/condition/WaitSet.hpp>

#include "corla/CorlaException.hpp"
#include "corla/dds/compat/ReturnCode.hpp"
#include "corla/dds/compat/TopicDataType.hpp"
#include "corla/dds/detail/ps/core/Failures.hpp"
#include "corla/utility/Deadlines.hpp"
#include "vantor/corla/dds/TimeConversion.hpp"

namespace vantor::corla::dds::detail::ps {

namespace {

namespace cps = ::vantor::corla::ps;
using compat::dds::code;
using std::chrono::milliseconds;

constexpr const char* kReturnFailure = "Reader failed to return loaned data back to the middle-layer. code:";
// How long one wait of readDataEvents lasts at most, where it waits for a count or in slices.
constexpr milliseconds kWaitSlice{100};
// How long any one wait lasts at most: a longer time-out waits again, so that no wait overflows the
// library's duration of 32-bit seconds.
constexpr milliseconds kLongestWait = std::chrono::hours(1);

// A read condition of the reader and a wait set with it attached, for one poll or readDataEvents.
// The condition triggers for samples not read yet of any instance state, so that samples whose
// writer has gone wake a wait too.
class SampleWait {
 public:
  // A throw in here skips the destructor, so a condition that could not be attached is not
  // detached but just released by its holder.
  SampleWait(const ReaderPtr& reader, const std::string& uri, const char* deleteFailure) {
    fdds::ReadCondition* condition =
        reader->create_readcondition(fdds::NOT_READ_SAMPLE_STATE, fdds::ANY_VIEW_STATE, fdds::ANY_INSTANCE_STATE);
    if (condition == nullptr) raise(subscriberLogger(), "Failed to create a read condition");
    condition_ = holdReadCondition(condition, reader, {subscriberLogger(), deleteFailure});
    const auto result = code(waitSet_.attach_condition(*condition_));
    if (result != compat::dds::RETCODE_OK) {
      raise(subscriberLogger(), withCode(withUri("Failed to attach a condition to a waitset.", uri), result), true);
    }
  }
  // A condition has to be detached before it can be deleted, and condition_ goes after this body.
  ~SampleWait() { waitSet_.detach_condition(*condition_); }

  // Whether the condition triggered within `wait`; std::runtime_error "Wait set wait error." for a
  // failed wait.
  bool wait(milliseconds wait, const std::string& uri) {
    active_.clear();
    // With two hours left, the wait ends after one hour with false; the callers then work out the
    // time left and wait again.
    const auto result = code(waitSet_.wait(active_, ToDdsDurationT(std::min(wait, kLongestWait))));
    if (result == compat::dds::RETCODE_TIMEOUT) return false;
    if (result != compat::dds::RETCODE_OK)
      raise(subscriberLogger(), withCode(withUri("Wait set wait error.", uri), result), true);
    return true;
  }

  // One condition is attached, so this is 1 after a wait that returned true, and the callers'
  // loops over it run once.
  std::size_t triggered() const { return active_.size(); }

 private:
  ReadConditionPtr condition_;  // before the wait set, which detaches it when it goes
  fdds::WaitSet waitSet_;
  fdds::ConditionSeq active_;
};

// What is left of a time-out ending at `end`, in whole milliseconds; negative once at least 1 ms
// past the end.
milliseconds remaining(std::chrono::steady_clock::time_point end) {
  return std::chrono::floor<milliseconds>(end - std::chrono::steady_clock::now());
}

}  // namespace

LoanedSample::LoanedSample(ReaderPtr reader, std::shared_ptr<void> subscriber, std::string uri)
    : loan_(std::move(reader), subscriberLogger(),
            withUri("Failed to return loan back to middle-layer.", uri) + " code:"),
      subscriber_(std::move(subscriber)),
      uri_(std::move(uri)) {}

LoanedSample::~LoanedSample() = default;  // the loan gives its samples back, logging a failure

// Gives the sample back early and reports a failure by throwing, which the destructor cannot do.
// returned_ is set only on success, so a failed call can be repeated, while a call after a
// successful one does nothing.
void LoanedSample::close() {
  if (returned_) return;
  const auto result = loan_.giveBack();
  if (result != compat::dds::RETCODE_OK) {
    raise(subscriberLogger(), withCode(withUri("Failed to return loan back to middle-layer.", uri_), result), true);
  }
  returned_ = true;
}

// The base constructor has already filled latencyMs_ and deadlineMs_, so the freshness check can
// be built from them in the initialiser list.
DdsSubscriberCore::DdsSubscriberCore(const std::string& uri, const qos::QoSList& qos,
                                     const Corla::Properties& properties, ParticipantPtr participant,
                                     fdds::TypeSupport type, KeyOps keys)
    : DdsBasePubSubCore(uri, qos, properties, std::move(participant), std::move(type)),
      keys_(keys),
      freshness_{latencyMs_, deadlineMs_} {
  topic_ =
      createTopic({subscriberLogger(), withUri("Failed to delete topic for dds subscriber", uri_) + " code:"}).first;
  createReader();
  // Built on the finished reader and then attached to the listener that createReader made, so both
  // must exist by now.
  manager_ = std::make_shared<SubscriptionManager>(reader_, keys_, freshness_, uri_);
  manager_->attach(listener_);
  state_ = INITIALIZED;
  LOG4CPLUS_TRACE(subscriberLogger(), "Subscriber for " << uri_ << " created");
}

DdsSubscriberCore::~DdsSubscriberCore() {
  if (state_ != CLOSED) {
    // An exception that left a destructor would end the process, so a failed close is logged
    // instead.
    try {
      close();
    } catch (const std::exception& e) {
      LOG4CPLUS_ERROR(subscriberLogger(), "Closing a DDS subscriber failed: " << e.what());
    }
  }
}

// Needs topic_ to be set. The DDS subscriber and the reader choose between profile and default QoS
// separately, so one can come from a profile while the other does not.
void DdsSubscriberCore::createReader() {
  fdds::Subscriber* subscriber = nullptr;
  fdds::DataReader* reader = nullptr;
  if (usesProfile(ProfileType::Subscriber)) {
    const std::string profile = profileName(ProfileType::Subscriber);
    subscriber = participant_->create_subscriber_with_profile(profile, nullptr);
    if (subscriber == nullptr) raise(subscriberLogger(), "Failed to create subscriber with profile:" + profile);
  } else {
    subscriber = participant_->create_subscriber(fdds::SubscriberQos(), nullptr);
    if (subscriber == nullptr) raise(subscriberLogger(), "Failed to create subscriber");
  }
  // Held before the reader is created, so that a failure further down still deletes the DDS
  // subscriber. The bare pointer stays usable because subscriber_ owns the object.
  subscriber_ = holdSubscriber(subscriber, participant_,
                               {subscriberLogger(), "Failed to delete a DDS subscriber for dds subscriber code:"});
  if (usesProfile(ProfileType::DataReader)) {
    const std::string profile = profileName(ProfileType::DataReader);
    reader = subscriber->create_datareader_with_profile(topic_.get(), profile, nullptr);
    if (reader == nullptr) raise(subscriberLogger(), "Failed to create reader with profile:" + profile);
  } else {
    fdds::DataReaderQos qos;
    qos.history().kind = fdds::KEEP_ALL_HISTORY_QOS;
    qos.history().depth = 1000;
    qos.endpoint().history_memory_policy = compat::rtps::DYNAMIC_REUSABLE_MEMORY_MODE;
    // Applies to the default QoS alone; a reader made from a profile keeps the deadline of that
    // profile.
    if (deadlineMs_ > 0) qos.deadline().period = ToDdsDurationT(milliseconds(deadlineMs_));
    reader = subscriber->create_datareader(topic_.get(), qos, nullptr);
    if (reader == nullptr) raise(subscriberLogger(), "Failed to create reader");
  }
  listener_ = std::make_shared<SubscriptionReaderListener>();
  reader_ = holdReader(reader, subscriber_, topic_, listener_,
                       {subscriberLogger(), "Failed to delete a DDS data reader for dds subscriber code:"});
}

// Gives the caller its own share, so a close() during a read does not delete the reader under it.
// close() sets the state before it empties reader_, so a null reader makes checkState throw and
// the result is not null.
ReaderPtr DdsSubscriberCore::currentReader() const {
  ReaderPtr reader;
  {
    std::lock_guard<std::mutex> lock(entitiesMutex_);
    reader = reader_;
  }
  if (!reader) checkState();  // closed meanwhile
  return reader;
}

// Works like currentReader, with the same lock and the same refusal once close() has emptied the
// member.
std::shared_ptr<SubscriptionManager> DdsSubscriberCore::currentManager() const {
  std::shared_ptr<SubscriptionManager> manager;
  {
    std::lock_guard<std::mutex> lock(entitiesMutex_);
    manager = manager_;
  }
  if (!manager) checkState();
  return manager;
}

// Takes until the reader has no more data or the limit is reached; a negative limit means no
// limit. With a limit of 10 and a first take of 6, the next asks for at most 4. The result counts
// the samples taken, whether or not the handler used them.
std::size_t DdsSubscriberCore::takeAll(const ReaderPtr& reader, std::int32_t limit, const std::string& failure,
                                       const std::function<void(const ReaderLoan&)>& handle) {
  std::size_t taken = 0;
  while (limit < 0 || taken < static_cast<std::size_t>(limit)) {
    // A new loan for each round, so one batch goes back to the reader before the next is taken,
    // also when the handler throws.
    ReaderLoan loan(reader, subscriberLogger(), kReturnFailure);
    SampleSelection selection;
    if (limit >= 0) selection.maxSamples = limit - static_cast<std::int32_t>(taken);
    const auto result = loan.take(selection);
    if (result == compat::dds::RETCODE_NO_DATA) break;
    if (result != compat::dds::RETCODE_OK) raise(subscriberLogger(), withCode(failure, result), true);
    taken += static_cast<std::size_t>(loan.length());
    handle(loan);
  }
  return taken;
}

void DdsSubscriberCore::read(std::size_t count, const SampleVisitor& visit) {
  checkState();
  takeAll(currentReader(), takeLimit(count), withUri("Reader take failed for dds subscriber.", uri_),
          [&](const ReaderLoan& loan) {
            for (std::int32_t i = 0; i < loan.length(); ++i) {
              // Skipped samples have been taken all the same and count towards the limit, so fewer
              // than count may be visited. The pointers are good only during the visit, as the
              // loan ends after the batch.
              if (freshness_.usable(loan.info(i))) visit(loan.sample(i), loan.info(i));
            }
          });
}

// Computes the handle from the key members through the type itself, without asking the reader, so
// it also works for an instance the reader has not received yet.
compat::rtps::InstanceHandle_t DdsSubscriberCore::instanceHandle(const void* instanceSample) {
  compat::rtps::InstanceHandle_t handle;
  auto* type = dynamic_cast<compat::dds::TopicDataType*>(type_.get());
  if (type == nullptr || !type->compute_key(instanceSample, handle, false)) {
    // There is no library return code to report here, hence the 0.
    raise(subscriberLogger(), withCode("Lookup instance key failed", 0), true);
  }
  return handle;
}

void DdsSubscriberCore::readInstance(const void* instanceSample, const SampleVisitor& visit) {
  checkState();
  const auto handle = instanceHandle(instanceSample);
  // A nil handle names no instance, so there is nothing to look for and the visitor is not called.
  if (handle == compat::dds::HANDLE_NIL) return;
  ReaderLoan loan(currentReader(), subscriberLogger(), kReturnFailure);
  SampleSelection selection;
  // One sample is taken per call. If the freshness check rejects it, the visitor is not called
  // although the sample has left the reader.
  selection.maxSamples = 1;
  const auto result = loan.takeInstance(selection, handle);
  if (result == compat::dds::RETCODE_NO_DATA) return;
  if (result != compat::dds::RETCODE_OK) {
    raise(subscriberLogger(), withCode(withUri("Reader take failed for dds subscriber's readInstance.", uri_), result),
          true);
  }
  for (std::int32_t i = 0; i < loan.length(); ++i) {
    if (freshness_.usable(loan.info(i))) return visit(loan.sample(i), loan.info(i));
  }
}

// A null instanceSample asks for the next sample of any instance. A null result means that there
// was no data, no such instance, or a sample that is not usable.
std::unique_ptr<LoanedSample> DdsSubscriberCore::loanedRead(const void* instanceSample, std::shared_ptr<void> owner) {
  checkState();
  compat::rtps::InstanceHandle_t handle;
  if (instanceSample != nullptr) {
    handle = instanceHandle(instanceSample);
    if (handle == compat::dds::HANDLE_NIL) return nullptr;
  }
  // Created before the take because the loan lives inside it. Each later return of null and each
  // throw destroys it, which gives back whatever was taken.
  auto loaned = std::make_unique<LoanedSample>(currentReader(), std::move(owner), uri_);
  SampleSelection selection;
  selection.maxSamples = 1;
  const auto result =
      instanceSample != nullptr ? loaned->loan().takeInstance(selection, handle) : loaned->loan().take(selection);
  if (result == compat::dds::RETCODE_NO_DATA) return nullptr;
  if (result != compat::dds::RETCODE_OK) {
    const char* step = instanceSample != nullptr ? "Reader take failed for dds subscriber's loanedReadInstance."
                                                 : "Reader take failed for dds subscriber's loanedRead.";
    raise(subscriberLogger(), withCode(withUri(step, uri_), result), true);
  }
  if (loaned->loan().length() < 1 || !freshness_.usable(loaned->loan().info(0))) return nullptr;
  return loaned;
}

// Registers the callbacks with the manager first, then wraps the key it returns in an object of
// the class that fits the kind. That object also receives the manager and the owner.
std::unique_ptr<cps::Subscription> DdsSubscriberCore::subscribe(SubscriptionManager::Kind kind, FilterCore filter,
                                                                SubscriptionManager::Deliver deliver,
                                                                SubscriptionManager::Notify notify,
                                                                std::shared_ptr<void> owner) {
  checkState();
  auto manager = currentManager();
  std::string key = manager->subscribe(kind, std::move(filter), std::move(deliver), std::move(notify));
  switch (kind) {
    case SubscriptionManager::Kind::Listener:
      return std::make_unique<AsyncDdsSubscription>(std::move(key), kind, std::move(manager), std::move(owner));
    case SubscriptionManager::Kind::Notifier:
      return std::make_unique<AsyncDdsSubscriptionNotifier>(std::move(key), kind, std::move(manager), std::move(owner));
    case SubscriptionManager::Kind::Synchronous:
      break;
  }
  // Reached for the synchronous kind, whose case leaves the switch with a break.
  return std::make_unique<SyncDdsSubscription>(std::move(key), kind, std::move(manager), std::move(owner));
}

std::size_t DdsSubscriberCore::poll(std::size_t count, const milliseconds& timeout) {
  checkState();
  if (timeout.count() < 0) throw CorlaException(withUri("Negative timeout given to poll.", uri_));
  // The shares of the reader and the manager are taken once for the whole call, so both stay alive
  // when another thread closes the subscriber during a wait.
  const ReaderPtr reader = currentReader();
  const auto manager = currentManager();
  SampleWait wait(reader, uri_, "Delete read condition failed code:");
  const auto end = saturatedDeadline(std::chrono::steady_clock::now(), timeout);
  const std::string failure = withUri("Reader take failed in poll.", uri_);
  std::size_t taken = 0;
  for (milliseconds left = remaining(end); left.count() >= 0; left = remaining(end)) {
    // A zero time-out still waits up to the millisecond it ends in, without spinning.
    if (!wait.wait(std::max(left, milliseconds(1)), uri_)) continue;
    for (std::size_t i = 0; i < wait.triggered(); ++i) {
      // Delivers while the batch is still on loan. The total counts samples taken, including those
      // that no subscription wanted.
      taken += takeAll(reader, takeLimit(count), failure,
                       [&](const ReaderLoan& loan) { manager->deliverToSynchronous(loan); });
    }
  }
  return taken;
}

std::size_t DdsSubscriberCore::readDataEvents(const FilterCore& filter, const EventSink& append, std::size_t count,
                                              const milliseconds& timeout) {
  checkState();
  if (timeout.count() < 0) throw CorlaException(withUri("Negative timeout given to readDataEvents.", uri_));
  // With neither a count nor a time-out, the call empties the reader without waiting; -1 lifts the
  // limit.
  if (count == 0 && timeout.count() == 0) return readDataEventsCache(currentReader(), filter, append, -1);
  return waitAndRead(filter, append, count, timeout);
}

// Needs a count or a positive time-out, because without both the loop would have no way to end.
// readDataEvents sends that case to readDataEventsCache instead.
std::size_t DdsSubscriberCore::waitAndRead(const FilterCore& filter, const EventSink& append, std::size_t count,
                                           const milliseconds& timeout) {
  const ReaderPtr reader = currentReader();
  SampleWait wait(reader, uri_, "Deleting read condition failed code: ");
  const bool timed = timeout.count() > 0;
  const auto end = saturatedDeadline(std::chrono::steady_clock::now(), timeout);
  // A count beyond what one take can ask for is taken as the largest it can.
  const std::int32_t limit = takeLimit(count);
  std::size_t appended = 0;
  while (true) {
    milliseconds slice = kWaitSlice;
    if (timed) {
      const milliseconds left = remaining(end);
      if (left.count() < 0) break;
      // With 250 ms left, a call without a count waits 100 ms at a time, while one with a count
      // waits up to the full 250 ms. A sample that arrives ends either wait early.
      slice = std::max(count == 0 ? std::min(left, kWaitSlice) : left, milliseconds(1));
    }
    if (!wait.wait(slice, uri_)) continue;
    for (std::size_t i = 0; i < wait.triggered(); ++i) {
      // Asks for what is still missing: with a count of 10 and 7 events appended, at most 3
      // samples are taken. If the filter rejects 2 of those, 8 are appended and the next round
      // asks for 2. Samples left in the reader are still unread, so the next wait returns at once.
      const std::int32_t left = count == 0 ? -1 : limit - static_cast<std::int32_t>(appended);
      appended += readDataEventsCache(reader, filter, append, left);
      if (count != 0 && appended >= static_cast<std::size_t>(limit)) return appended;
    }
  }
  return appended;
}

// Appends the samples that pass both the freshness check and the filter; the others are taken and
// dropped. The result counts the appended ones, not the taken ones, which waitAndRead relies on to
// know how many are missing.
std::size_t DdsSubscriberCore::readDataEventsCache(const ReaderPtr& reader, const FilterCore& filter,
                                                   const EventSink& append, std::int32_t limit) {
  std::size_t appended = 0;
  takeAll(reader, limit, withUri("Reader take failed for dds subscriber's readDataEventsCache.", uri_),
          [&](const ReaderLoan& loan) {
            for (std::int32_t i = 0; i < loan.length(); ++i) {
              const fdds::SampleInfo& info = loan.info(i);
              if (!freshness_.usable(info) || !matches(filter, keys_, loan.sample(i), info)) continue;
              append(loan.sample(i), info, filter.state, cps::NEXT_SAMPLE, sourceTimestampOf(info));
              ++appended;
            }
          });
  return appended;
}

void DdsSubscriberCore::close() {
  // One closer of those that race goes on; the others find it closed.
  if (state_.exchange(CLOSED) == CLOSED) {
    LOG4CPLUS_DEBUG(subscriberLogger(), "Subscriber already closed");
    return;
  }
  std::shared_ptr<SubscriptionManager> manager;
  ReaderPtr reader;
  {
    // Both members are emptied in one locked step, and the slow work follows outside the lock.
    // Calls that arrive meanwhile get the lock quickly, find null and are refused.
    std::lock_guard<std::mutex> lock(entitiesMutex_);
    manager.swap(manager_);
    reader.swap(reader_);
  }
  // The manager was built on the reader, so it is shut down and let go before the reader's share
  // is dropped.
  if (manager) manager->shutdown();
  manager.reset();
  reader.reset();  // deleted once no loan, read condition or read under way holds it
  topic_.reset();
}

}  // namespace vantor::corla::dds::detail::ps
