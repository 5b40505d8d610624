/*
 * Abstract reading side of publish/subscribe for one entity type T. A subscriber can be asked for
 * samples or loans, or be given a filter and a callback. Callback registrations come back as a
 * Subscription handle that the caller owns.
 */
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "vantor/corla/ps/DataEntity.hpp"
#include "vantor/corla/ps/DataEvent.hpp"
#include "vantor/corla/ps/DataEventFilter.hpp"

namespace vantor::corla::ps {

class Subscription {
 public:
  virtual void close() = 0;
  // Virtual because subscribers hand the handle out as a unique_ptr to this base, which deletes
  // the implementation through it.
  virtual ~Subscription() = default;
};

// A read view that the subscriber lends; close() (or destruction) returns it.
template <class T>
class LoanedDataEntity {
 public:
  virtual T& getData() = 0;
  virtual void close() = 0;
  virtual ~LoanedDataEntity() = default;
};

template <class T>
class Subscriber : public DataEntityFactory<T> {
 public:
  using EventCallback = std::function<void(Subscriber<T>&, const DataEvent<T>&)>;
  using NotifierCallback = std::function<void(Subscriber<T>&)>;

  virtual void close() = 0;
  virtual std::vector<std::shared_ptr<T>> read(std::size_t maxSamples) = 0;
  virtual std::shared_ptr<T> readInstance(const T& instance) = 0;
  // Fills the caller's object and reports through the bool, where the overload above returns a
  // shared pointer instead.
  virtual bool readInstance(const T& instance, T& data) = 0;
  virtual std::shared_ptr<LoanedDataEntity<T>> loanedRead() = 0;
  virtual std::shared_ptr<LoanedDataEntity<T>> loanedReadInstance(const T& instance) = 0;
  virtual std::size_t readDataEvents(const DataEventFilter<T>& filter,
                                     std::vector<std::shared_ptr<DataEvent<T>>>& events, std::size_t maxEvents,
                                     const std::chrono::milliseconds& timeout) = 0;
  // Keep the returned pointer: ignoring it destroys the Subscription at the end of the calling
  // statement.
  virtual std::unique_ptr<Subscription> subscribe(const DataEventFilter<T>& filter, EventCallback callback) = 0;
  virtual std::size_t poll(std::size_t maxEvents, const std::chrono::milliseconds& timeout) = 0;
  virtual std::unique_ptr<Subscription> subscribeAsync(const DataEventFilter<T>& filter, EventCallback callback) = 0;
  // The callback's parameters select the overload: a lambda taking only the subscriber lands here,
  // one that also takes an event lands above. A bare nullptr fits both and does not compile.
  virtual std::unique_ptr<Subscription> subscribeAsync(const DataEventFilter<T>& filter, NotifierCallback callback) = 0;
};

template <class T>
class MrvSubscriber {
 public:
  virtual void close() = 0;
  virtual std::vector<std::shared_ptr<T>> readMostRecent(const std::chrono::milliseconds& timeout) = 0;
  virtual ~MrvSubscriber() = default;
};

}  // namespace vantor::corla::ps
