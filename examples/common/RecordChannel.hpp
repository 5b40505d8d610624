#pragma once
// One record published over several transports: a publisher per URI, each made by the corla layer
// and filling an entity of its own binding. A transport that fails does not stop the others: each
// publishes on a thread of its own (Publishing), its failures are counted, the first of a run of
// them is printed, and it is tried again each time.

#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Options.hpp"
#include "Print.hpp"
#include "vantor/corla/TevraFactory.hpp"

namespace example {

// Per transport, in the order of the URIs: samples published and publishes (or publishers) that
// failed. Each transport's counts are written by its own publishing thread alone.
struct Counts {
  explicit Counts(std::size_t transports) : published(transports, 0), failed(transports, 0) {}
  std::vector<unsigned> published;
  std::vector<unsigned> failed;
};

class Channel {
 public:
  virtual ~Channel() = default;
  // Fills and publishes the record once over the transport of that index, counting into `counts`.
  virtual void publish(std::size_t transport, Counts& counts) = 0;
};

template <class Record>
class RecordChannel : public Channel {
 public:
  using Fill = std::function<void(Record&)>;

  // `dds` holds the properties of the DDS publishers. A publisher that cannot be made is printed
  // and counted once (into `counts`); the record goes on over the others.
  RecordChannel(vantor::corla::TevraFactory& factory, const std::vector<std::string>& uris, Fill fill,
                const vantor::corla::Corla::Properties& dds, Counts& counts)
      : fill_(std::move(fill)) {
    for (std::size_t i = 0; i < uris.size(); ++i) {
      Output output{uris[i], nullptr, nullptr, false};
      try {
        output.publisher = factory.getPublisher<Record>(uris[i], {}, propertiesFor(uris[i], dds));
        output.sample = output.publisher->createDataEntity();
      } catch (const std::exception& e) {
        printLine("no publisher at " + uris[i] + ": " + e.what());
        ++counts.failed[i];
        output.publisher.reset();
      }
      outputs_.push_back(std::move(output));
    }
  }

  void publish(std::size_t i, Counts& counts) override {
    Output& output = outputs_[i];
    if (!output.publisher) return;
    try {
      fill_(*output.sample);
      output.publisher->publish(*output.sample, std::chrono::seconds(1));
      ++counts.published[i];
      if (output.failing) printLine("publishing at " + output.uri + " works again");
      output.failing = false;
    } catch (const std::exception& e) {
      ++counts.failed[i];
      if (!output.failing) printLine("publishing at " + output.uri + " failed (tried again each time): " + e.what());
      output.failing = true;
    }
  }

 private:
  struct Output {
    std::string uri;
    std::unique_ptr<vantor::corla::ps::Publisher<Record>> publisher;
    std::shared_ptr<Record> sample;
    bool failing = false;
  };

  Fill fill_;
  std::vector<Output> outputs_;
};

// Publishes every channel over each transport ten times a second, on a thread per transport, so
// that one that blocks or fails does not hold up the others; until stop() or its end.
class Publishing {
 public:
  Publishing(const std::vector<std::unique_ptr<Channel>>& channels, Counts& counts) {
    for (std::size_t transport = 0; transport < counts.published.size(); ++transport) {
      threads_.emplace_back([this, &channels, &counts, transport] {
        std::unique_lock<std::mutex> lock(mutex_);
        while (!stopped_) {
          lock.unlock();
          for (const auto& channel : channels) channel->publish(transport, counts);
          lock.lock();
          wake_.wait_for(lock, std::chrono::milliseconds(100), [this] { return stopped_; });
        }
      });
    }
  }
  ~Publishing() { stop(); }

  // Ends the threads once their round is done; the counts are final after it.
  void stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopped_ = true;
    }
    wake_.notify_all();
    for (auto& thread : threads_) {
      if (thread.joinable()) thread.join();
    }
  }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopped_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace example
