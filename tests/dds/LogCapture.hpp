#pragma once
// Collects the entries of the DDS library's log during a test.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <fastdds/dds/log/Log.hpp>

class LogCapture {
 public:
  struct Entry {
    std::string message;
    std::string file;
    std::string function;
    std::string category;
    eprosima::fastdds::dds::Log::Kind kind;
  };

  LogCapture() {
    using eprosima::fastdds::dds::Log;
    Log::ClearConsumers();
    Log::ReportFilenames(true);  // the file of an entry's context is dropped otherwise
    Log::RegisterConsumer(std::make_unique<Consumer>(*this));
  }

  ~LogCapture() {
    eprosima::fastdds::dds::Log::Flush();
    eprosima::fastdds::dds::Log::ClearConsumers();
  }

  // Everything logged so far (waits until the log thread has handed it over).
  std::vector<Entry> entries() {
    eprosima::fastdds::dds::Log::Flush();
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_;
  }

  std::vector<std::string> messages() {
    std::vector<std::string> texts;
    for (const Entry& e : entries()) texts.push_back(e.message);
    return texts;
  }

 private:
  class Consumer : public eprosima::fastdds::dds::LogConsumer {
   public:
    explicit Consumer(LogCapture& capture) : capture_(capture) {}
    void Consume(const eprosima::fastdds::dds::Log::Entry& e) override {
      std::lock_guard<std::mutex> lock(capture_.mutex_);
      capture_.entries_.push_back({e.message, e.context.filename ? e.context.filename : "",
                                   e.context.function ? e.context.function : "",
                                   e.context.category ? e.context.category : "", e.kind});
    }

   private:
    LogCapture& capture_;
  };

  std::mutex mutex_;
  std::vector<Entry> entries_;
};
