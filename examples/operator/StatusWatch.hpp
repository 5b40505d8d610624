#pragma once
// One status record of the dome watched over several transports, each through a subscriber that
// the corla layer makes by URI. It keeps the latest sample and the number of samples from each
// transport, and prints what a transport's sample says whenever that differs from its last one.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "../common/Options.hpp"
#include "../common/Print.hpp"
#include "vantor/corla/TevraFactory.hpp"

namespace dome_operator {

class Watch {
 public:
  virtual ~Watch() = default;
  // Samples received so far from each transport, in the order of the sources.
  virtual std::vector<unsigned> received() const = 0;
  // Waits until a sample came from every transport, at most `timeout`; the transports from which
  // none came, which the watch stops waiting for from then on (it still counts their samples).
  virtual std::vector<std::string> waitForSamples(std::chrono::milliseconds timeout) = 0;
  virtual std::size_t transports() const = 0;
  virtual const std::string& record() const = 0;
};

template <class Status>
class StatusWatch : public Watch {
 public:
  struct Source {
    std::string transport;  // the name it is printed with
    std::string uri;
  };
  using Describe = std::function<std::string(const Status&)>;
  using Condition = std::function<bool(const Status&)>;

  // `dds` holds the properties of the DDS subscribers.
  StatusWatch(vantor::corla::TevraFactory& factory, const std::string& record, const std::vector<Source>& sources,
              Describe describe, const vantor::corla::Corla::Properties& dds)
      : record_(record),
        describe_(std::move(describe)),
        transports_(sources.size()),
        awaited_(sources.size(), true),
        latest_(sources.size()),
        received_(sources.size()),
        said_(sources.size()) {
    for (std::size_t i = 0; i < sources.size(); ++i) {
      transports_[i] = sources[i].transport;
      auto subscriber = factory.getSubscriber<Status>(sources[i].uri, {}, example::propertiesFor(sources[i].uri, dds));
      auto onSample = [this, i, transport = sources[i].transport](vantor::corla::ps::Subscriber<Status>&,
                                                                  const vantor::corla::ps::DataEvent<Status>& event) {
        if (event.hasValidData()) arrived(i, transport, event.getData());
      };
      subscriptions_.push_back(subscriber->subscribeAsync(vantor::corla::ps::DataEventFilter<Status>(), onSample));
      subscribers_.push_back(std::move(subscriber));
    }
  }

  ~StatusWatch() override {
    // No callback may run once the watch is gone.
    for (auto& subscription : subscriptions_) subscription->close();
    for (auto& subscriber : subscribers_) subscriber->close();
  }

  // Waits until `holds` is true of the latest sample from every transport still awaited, at most
  // `timeout`; whether it became true.
  bool waitUntil(const Condition& holds, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] {
      for (std::size_t i = 0; i < latest_.size(); ++i) {
        if (awaited_[i] && (!latest_[i] || !holds(*latest_[i]))) return false;
      }
      return true;
    });
  }

  std::vector<std::string> waitForSamples(std::chrono::milliseconds timeout) override {
    waitUntil([](const Status&) { return true; }, timeout);
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> missing;
    for (std::size_t i = 0; i < latest_.size(); ++i) {
      if (awaited_[i] && !latest_[i]) {
        missing.push_back(transports_[i]);
        awaited_[i] = false;
      }
    }
    return missing;
  }

  std::size_t transports() const override { return transports_.size(); }
  const std::string& record() const override { return record_; }

  std::vector<unsigned> received() const override {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
  }

 private:
  void arrived(std::size_t source, const std::string& transport, const std::shared_ptr<Status>& sample) {
    const std::string says = describe_(*sample);
    bool news;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      latest_[source] = sample;
      ++received_[source];
      news = says != said_[source];
      said_[source] = says;
    }
    changed_.notify_all();
    if (news) example::printLine("    " + record_ + " over " + transport + ": " + says);
  }

  const std::string record_;
  const Describe describe_;
  std::vector<std::string> transports_;
  mutable std::mutex mutex_;
  std::vector<bool> awaited_;
  std::condition_variable changed_;
  std::vector<std::shared_ptr<Status>> latest_;
  std::vector<unsigned> received_;
  std::vector<std::string> said_;
  std::vector<std::unique_ptr<vantor::corla::ps::Subscriber<Status>>> subscribers_;
  std::vector<std::unique_ptr<vantor::corla::ps::Subscription>> subscriptions_;
};

}  // namespace dome_operator
