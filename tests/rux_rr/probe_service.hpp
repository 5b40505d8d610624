#pragma once
// Implementations of the test interface rrtest::Probe, synchronous and asynchronous, that answer
// each call with a text naming the method and its argument ("Echo:hello", "Store:1.5,label").
//
// A text argument (Echo, Plain, Store's label) may instead ask for an outcome:
//   "krav:<d>"   KravException with description <d>     "corla:<t>"  HashMismatchException <t>
//   "kravimpl:<d>"  the rux KravException, as one received from another service, with <d>
//   "error:<t>"  std::runtime_error <t>                  "int"        a thrown int
//   "raise:<t>"  the method raises std::runtime_error <t> instead of returning a future (async)
//   "broken"     the promise is dropped (async)
//   "later:<t>"  completed after 30 ms on another thread (async; Store reads its argument then)
//   "hold:<ms>"  completed after <ms> ms on another thread (async)

#include <chrono>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "corla/CorlaException.hpp"
#include "corla/rux/detail/kravif/KravExceptionImpl.hpp"
#include "kravif/KravException.hpp"
#include "rrtest/Rrtest.hpp"

namespace rrtest::testing {

inline std::string number(double value) {
  std::ostringstream text;
  text << value;
  return text.str();
}

inline bool startsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

// Raises the exception a text asks for; returns when it asks for none.
inline void raiseAskedFor(const std::string& text) {
  if (startsWith(text, "krav:")) throw kravif::KravException(text.substr(5));
  if (startsWith(text, "kravimpl:")) {
    kravif::rux::KravExceptionImpl::Message received;
    received.set_desc(text.substr(9));
    throw kravif::rux::KravExceptionImpl(received);
  }
  if (startsWith(text, "corla:")) throw vantor::corla::HashMismatchException(text.substr(6));
  if (startsWith(text, "error:")) throw std::runtime_error(text.substr(6));
  if (text == "int") throw 42;
}

inline std::string describe(const Sample& sample) { return number(sample.getValue()) + "," + sample.getLabel(); }

class SyncProbe : public Probe {
 public:
  std::string Ping() override { return "Ping"; }
  std::string Echo(const std::string& text) override { return answer("Echo", text, text); }
  std::string Scale(double factor) override { return "Scale:" + number(factor); }
  std::string Count(std::int32_t count) override { return "Count:" + std::to_string(count); }
  std::string Mask(std::uint32_t mask) override { return "Mask:" + std::to_string(mask); }
  std::string Drives(std::uint64_t drives) override { return "Drives:" + std::to_string(drives); }
  std::string Select(Mode mode) override { return "Select:" + std::to_string(static_cast<int>(mode)); }
  std::string Store(const std::shared_ptr<Sample>& sample) override {
    return answer("Store", sample->getLabel(), describe(*sample));
  }
  std::string Plain(const std::string& text) override { return answer("Plain", text, text); }

 private:
  static std::string answer(const std::string& method, const std::string& request, const std::string& argument) {
    raiseAskedFor(request);
    return method + ":" + argument;
  }
};

class AsyncProbeService : public AsyncProbe {
 public:
  ~AsyncProbeService() override { joinCompleters(); }

  // Waits until every delayed completion has run; how many ran.
  std::size_t joinCompleters() {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& thread : completers_) {
      if (thread.joinable()) thread.join();
    }
    return completers_.size();
  }

  vantor::corla::future<std::string> Ping() override { return ready("Ping"); }
  vantor::corla::future<std::string> Echo(const std::string& text) override {
    return answer(text, [text] { return "Echo:" + text; });
  }
  vantor::corla::future<std::string> Scale(double factor) override { return ready("Scale:" + number(factor)); }
  vantor::corla::future<std::string> Count(std::int32_t count) override {
    return ready("Count:" + std::to_string(count));
  }
  vantor::corla::future<std::string> Mask(std::uint32_t mask) override { return ready("Mask:" + std::to_string(mask)); }
  vantor::corla::future<std::string> Drives(std::uint64_t drives) override {
    return ready("Drives:" + std::to_string(drives));
  }
  vantor::corla::future<std::string> Select(Mode mode) override {
    return ready("Select:" + std::to_string(static_cast<int>(mode)));
  }
  // The sample is read when the answer is made, which for "later:" is after the call has returned.
  vantor::corla::future<std::string> Store(const std::shared_ptr<Sample>& sample) override {
    return answer(sample->getLabel(), [sample] { return "Store:" + describe(*sample); });
  }
  vantor::corla::future<std::string> Plain(const std::string& text) override {
    return answer(text, [text] { return "Plain:" + text; });
  }

 private:
  static vantor::corla::future<std::string> ready(std::string value) {
    vantor::corla::promise<std::string> promise;
    promise.set_value(std::move(value));
    return promise.get_future();
  }

  template <class Make>
  vantor::corla::future<std::string> answer(const std::string& request, Make make) {
    if (startsWith(request, "raise:")) throw std::runtime_error(request.substr(6));
    auto promise = std::make_shared<vantor::corla::promise<std::string>>();
    auto result = promise->get_future();
    if (request == "broken") {
      promise.reset();
      return result;
    }
    int delayMs = -1;
    if (startsWith(request, "later:")) delayMs = 30;
    if (startsWith(request, "hold:")) delayMs = std::stoi(request.substr(5));
    auto complete = [promise, request, make] {
      try {
        raiseAskedFor(request);
        promise->set_value(make());
      } catch (...) {
        promise->set_exception(boost::current_exception());
      }
    };
    if (delayMs < 0) {
      complete();
    } else {
      std::lock_guard<std::mutex> lock(mutex_);
      completers_.emplace_back([complete, delayMs] {
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        complete();
      });
    }
    return result;
  }

  std::mutex mutex_;
  std::vector<std::thread> completers_;
};

}  // namespace rrtest::testing
