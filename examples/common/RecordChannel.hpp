#pragma once
// One record published over several transports: a publisher per URI, each made by the corla layer
// and filling an entity of its own binding.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "vantor/corla/TevraFactory.hpp"

namespace example {

class Channel {
 public:
  virtual ~Channel() = default;
  // Fills and publishes the record once over each transport, counting the samples in `published`
  // (one count per URI, in the order the URIs were given).
  virtual void publish(std::vector<unsigned>& published) = 0;
};

template <class Record>
class RecordChannel : public Channel {
 public:
  using Fill = std::function<void(Record&)>;

  RecordChannel(vantor::corla::TevraFactory& factory, const std::vector<std::string>& uris, Fill fill)
      : fill_(std::move(fill)) {
    for (const auto& uri : uris) {
      auto publisher = factory.getPublisher<Record>(uri);
      auto sample = publisher->createDataEntity();
      outputs_.push_back({std::move(publisher), std::move(sample)});
    }
  }

  void publish(std::vector<unsigned>& published) override {
    for (std::size_t i = 0; i < outputs_.size(); ++i) {
      fill_(*outputs_[i].sample);
      outputs_[i].publisher->publish(*outputs_[i].sample, std::chrono::seconds(1));
      ++published[i];
    }
  }

 private:
  struct Output {
    std::unique_ptr<vantor::corla::ps::Publisher<Record>> publisher;
    std::shared_ptr<Record> sample;
  };

  Fill fill_;
  std::vector<Output> outputs_;
};

}  // namespace example
