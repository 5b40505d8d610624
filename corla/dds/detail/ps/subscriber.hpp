/*
 * Carries typed calls to the untyped DdsSubscriberCore and brings its samples back as T. Plain
 * reads hand the core a lambda that copies each sample into a new shared T, while loaned reads
 * wrap the sample itself in a view. Instances and filters are converted the other way, by sampleOf
 * and filterCoreOf, before the core sees them. Loans and subscriptions are given
 * shared_from_this(), so the subscriber must already be owned by a shared_ptr when they are made;
 * otherwise std::bad_weak_ptr is thrown.
 */
#pragma once
// The DDS subscriber of a structure class T with its DDS data entity ST, its loaned data entity and
// its delegator: thin typed shells over DdsSubscriberCore.
//
// The Subscriber factory makes the subscriber with its control block and hands out a
// DdsSubscriberDelegator. Subscription handles and loaned data entities hold shares of the
// subscriber, so it lives until the delegator and all of them are gone.

#include <chrono>
#include <memory>
#include <vector>

#include "corla/dds/detail/ps/basePubSub.hpp"
#include "corla/dds/detail/ps/core/DdsSubscriberCore.hpp"
#include "corla/dds/detail/ps/core/Failures.hpp"
#include "corla/dds/detail/ps/subscription.hpp"
#include "corla/ps/SubscriberDelegator.hpp"
#include "vantor/corla/ps/Subscriber.hpp"

namespace vantor::corla::dds::detail::ps {

template <class T, class ST>
class DdsSubscriber : public ::vantor::corla::ps::Subscriber<T>,
                      public std::enable_shared_from_this<DdsSubscriber<T, ST>>,
                      public DdsSubscriberCore {
  using Interface = ::vantor::corla::ps::Subscriber<T>;

 public:
  // Views a sample on loan; valid until the loan is given back.
  class DdsLoanedDataEntity : public ::vantor::corla::ps::LoanedDataEntity<T> {
   public:
    // Builds the view directly over the loaned sample, without a copy. It relies on loan_ being
    // declared before view_: members are initialised in declaration order, and view_ reads
    // loan_->sample(). The loan must not be null, which loaned() checks first.
    explicit DdsLoanedDataEntity(std::unique_ptr<LoanedSample> loan)
        : loan_(std::move(loan)),
          view_(const_cast<typename ST::DdsType*>(static_cast<const typename ST::DdsType*>(loan_->sample()))) {}

    T& getData() override { return view_; }
    void close() override { loan_->close(); }

   private:
    std::unique_ptr<LoanedSample> loan_;  // given back when this goes, after the view
    ST view_;
  };

  DdsSubscriber(const std::string& uri, const qos::QoSList& qos, const Corla::Properties& properties,
                ParticipantPtr participant)
      : DdsSubscriberCore(uri, qos, properties, std::move(participant), typeSupportOf<ST>(), keyOpsOf<T, ST>()) {}
  // Closed here, while callbacks under way on other threads can still be handed this subscriber.
  ~DdsSubscriber() override {
    // After an explicit close there is nothing left to do. A failure of close is swallowed because
    // an exception leaving a destructor would terminate the process.
    if (state_ != CLOSED) {
      try {
        DdsSubscriberCore::close();
      } catch (...) {
      }
    }
  }

  std::shared_ptr<T> createDataEntity() override {
    checkState();
    return binding::createDataEntityInternal<T, ST>();
  }
  // The qualifier is needed: a plain close() here would call this override again without end.
  void close() override { DdsSubscriberCore::close(); }

  std::vector<std::shared_ptr<T>> read(std::size_t count) override {
    std::vector<std::shared_ptr<T>> samples;
    // Copying inside the callback gives the returned records their own data. The vector stays
    // empty when the core delivers nothing.
    DdsSubscriberCore::read(
        count, [&](const void* sample, const fdds::SampleInfo&) { samples.push_back(copyOf<T, ST>(sample)); });
    return samples;
  }

  std::shared_ptr<T> readInstance(const T& instance) override {
    // The state is checked before the instance is converted. The result stays null when the core
    // delivers no sample, and that null is how callers learn that nothing was read.
    checkState();
    std::shared_ptr<T> result;
    DdsSubscriberCore::readInstance(
        &sampleOf<T, ST>(instance, subscriberLogger()),
        [&](const void* sample, const fdds::SampleInfo&) { result = copyOf<T, ST>(sample); });
    return result;
  }

  bool readInstance(const T& instance, T& data) override {
    // Uses the overload above, so its state check applies here too. When it returns null, `data`
    // is left untouched.
    const std::shared_ptr<T> read = this->readInstance(instance);
    if (!read) return false;
    data = *read;
    return true;
  }

  std::shared_ptr<::vantor::corla::ps::LoanedDataEntity<T>> loanedRead() override { return loaned(nullptr); }

  std::shared_ptr<::vantor::corla::ps::LoanedDataEntity<T>> loanedReadInstance(const T& instance) override {
    // As in readInstance, the state check comes before the conversion of the instance.
    checkState();
    return loaned(&sampleOf<T, ST>(instance, subscriberLogger()));
  }

  std::size_t readDataEvents(const ::vantor::corla::ps::DataEventFilter<T>& filter,
                             std::vector<std::shared_ptr<::vantor::corla::ps::DataEvent<T>>>& events, std::size_t count,
                             const std::chrono::milliseconds& timeout) override {
    // Events are appended, so entries already in `events` stay. A sample without valid data still
    // adds an event, whose getData() is null. The return value is the core's own, not the size of
    // the vector.
    return DdsSubscriberCore::readDataEvents(
        filterCoreOf(filter),
        [&events](const void* sample, const fdds::SampleInfo& info, ::vantor::corla::ps::InstanceState state,
                  ::vantor::corla::ps::InstanceEvent event,
                  double timestamp) { events.push_back(eventOf<T, ST>(sample, info, state, event, timestamp)); },
        count, timeout);
  }

  std::unique_ptr<::vantor::corla::ps::Subscription> subscribe(const ::vantor::corla::ps::DataEventFilter<T>& filter,
                                                               typename Interface::EventCallback callback) override {
    // deliverTo keeps only a plain reference to this subscriber, so the share passed as the last
    // argument is what guards its lifetime. The empty braces leave the notify slot unset, as this
    // kind delivers samples.
    return DdsSubscriberCore::subscribe(SubscriptionManager::Kind::Synchronous, filterCoreOf(filter),
                                        deliverTo<T, ST>(*this, std::move(callback)), {}, this->shared_from_this());
  }

  std::size_t poll(std::size_t count, const std::chrono::milliseconds& timeout) override {
    return DdsSubscriberCore::poll(count, timeout);
  }

  std::unique_ptr<::vantor::corla::ps::Subscription> subscribeAsync(
      const ::vantor::corla::ps::DataEventFilter<T>& filter, typename Interface::EventCallback callback) override {
    return DdsSubscriberCore::subscribe(SubscriptionManager::Kind::Listener, filterCoreOf(filter),
                                        deliverTo<T, ST>(*this, std::move(callback)), {}, this->shared_from_this());
  }

  std::unique_ptr<::vantor::corla::ps::Subscription> subscribeAsync(
      const ::vantor::corla::ps::DataEventFilter<T>& filter, typename Interface::NotifierCallback callback) override {
    // Here the deliver slot is empty and the notify slot is filled. The callback receives just the
    // subscriber, with no event, and has to read the data itself.
    return DdsSubscriberCore::subscribe(SubscriptionManager::Kind::Notifier, filterCoreOf(filter), {},
                                        notifyTo<T>(*this, std::move(callback)), this->shared_from_this());
  }

 private:
  std::shared_ptr<::vantor::corla::ps::LoanedDataEntity<T>> loaned(const void* instanceSample) {
    // The core receives a share of this subscriber along with the request. A null loan becomes a
    // null result, which also keeps the entity's constructor from dereferencing it.
    auto loan = DdsSubscriberCore::loanedRead(instanceSample, this->shared_from_this());
    if (!loan) return nullptr;
    return std::make_shared<DdsLoanedDataEntity>(std::move(loan));
  }
};

template <class T, class ST>
class DdsSubscriberDelegator : public ::vantor::corla::ps::SubscriberDelegator<T, DdsSubscriber<T, ST>> {
 public:
  using ::vantor::corla::ps::SubscriberDelegator<T, DdsSubscriber<T, ST>>::SubscriberDelegator;
};

}  // namespace vantor::corla::dds::detail::ps
