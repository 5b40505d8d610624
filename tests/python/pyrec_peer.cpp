// The C++ side of the cross-process tests and of the callback benchmark, written as an application
// of the corla layer:
//   pyrec_peer publish <topic>           publishes Probe samples with total 0, 1, ... every 2 ms on
//                                         an ephemeral port; prints "READY <port>"; ends when its
//                                         stdin closes.
//   pyrec_peer publish <topic> <count>   publishes total -1 every 2 ms until a line arrives on its
//                                         stdin (subscribers have joined), then totals 0 to count-1
//                                         as fast as it can, then the last one every 2 ms until its
//                                         stdin closes.
//   pyrec_peer count <uri> <expected>    subscribes to Probe samples and prints "SUBSCRIBED", then
//                                         "RECEIVED <samples> <distinct totals> <seconds from first to
//                                         last>" for totals 0 to expected-1 (a repeat of the previous
//                                         total is not counted), once expected-1 arrived or when its
//                                         stdin closes.

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <iostream>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "pyrec/Pyrec.hpp"
#include "vantor/corla/TevraFactory.hpp"
#include "vantor/corla/rux/RuxCorla.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Reads what arrived on stdin without waiting longer than `timeoutMs`: -1 when it closed, else the
// number of bytes read.
long readStdin(int timeoutMs) {
  pollfd item{STDIN_FILENO, POLLIN, 0};
  if (::poll(&item, 1, timeoutMs) <= 0) return 0;
  char chunk[64];
  const auto got = ::read(STDIN_FILENO, chunk, sizeof chunk);
  return got <= 0 ? -1 : got;
}

int publish(const std::string& topic, long count) {
  vantor::corla::TevraFactory factory;
  const std::string endpoint = "rux.ps://127.0.0.1:0";
  auto publisher = factory.getPublisher<pyrec::Probe>(endpoint + topic);
  auto sample = publisher->createDataEntity();
  sample->setFlag(true);
  sample->setCount(1);
  sample->setLevel(0.5);
  auto corla = std::dynamic_pointer_cast<vantor::corla::rux::detail::RuxCorla>(factory.getCorla(endpoint));
  const std::string bound = corla->boundEndpoint("tcp://127.0.0.1:0");
  std::cout << "READY " << bound.substr(bound.rfind(':') + 1) << std::endl;
  if (count <= 0) {
    for (std::int32_t total = 0; readStdin(2) >= 0; ++total) {
      sample->setTotal(total);
      publisher->publish(*sample, 1s);
    }
    return 0;
  }
  sample->setTotal(-1);
  long input = 0;
  while ((input = readStdin(2)) == 0) publisher->publish(*sample, 1s);
  if (input < 0) return 0;
  for (std::int32_t total = 0; total < count; ++total) {
    sample->setTotal(total);
    publisher->publish(*sample, 1s);
  }
  while (readStdin(2) >= 0) publisher->publish(*sample, 1s);
  return 0;
}

int count(const std::string& uri, std::int32_t expected) {
  vantor::corla::TevraFactory factory;
  auto subscriber = factory.getSubscriber<pyrec::Probe>(uri);
  std::mutex mutex;
  std::set<std::int32_t> totals;
  long received = 0;
  std::int32_t previous = -1;
  Clock::time_point first{};
  Clock::time_point last{};
  auto subscription = subscriber->subscribeAsync(
      vantor::corla::ps::DataEventFilter<pyrec::Probe>(),
      vantor::corla::ps::Subscriber<pyrec::Probe>::EventCallback(
          [&](vantor::corla::ps::Subscriber<pyrec::Probe>&, const vantor::corla::ps::DataEvent<pyrec::Probe>& event) {
            if (!event.getData()) return;
            const std::int32_t total = event.getData()->getTotal();
            std::lock_guard<std::mutex> lock(mutex);
            // Before the burst, and the last sample repeated after it, are not counted.
            if (total < 0 || total == previous || totals.count(expected - 1)) return;
            previous = total;
            if (received++ == 0) first = Clock::now();
            totals.insert(total);
            last = Clock::now();
          }));
  std::cout << "SUBSCRIBED" << std::endl;
  while (readStdin(5) >= 0) {
    std::lock_guard<std::mutex> lock(mutex);
    if (totals.count(expected - 1)) break;
  }
  subscription->close();
  std::lock_guard<std::mutex> lock(mutex);
  std::cout << "RECEIVED " << received << " " << totals.size() << " "
            << std::chrono::duration<double>(last - first).count() << std::endl;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "publish" && argc >= 3) return publish(argv[2], argc > 3 ? std::stol(argv[3]) : 0);
  if (mode == "count" && argc == 4) return count(argv[2], std::stoi(argv[3]));
  std::cerr << "usage: pyrec_peer publish <topic> [count] | pyrec_peer count <uri> <expected>\n";
  return 2;
}
