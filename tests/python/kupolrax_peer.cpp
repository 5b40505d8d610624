// A C++ application of the kupolrax records for the Python module's end-to-end tests: publishes
// WsMeasurements with Elevation 1, 2, 3, ... every 10 ms on the URI it is given, over whichever
// transport the URI names (the binding is loaded by name). Prints "READY" once the first record is
// published, and "FAILED <reason>" when the layer cannot make the publisher or the first record
// cannot be published within a minute; ends when its stdin closes.
//
// A later publish that times out is reported on stderr and the next value follows: a server slowed
// by load must not end the stream.

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <exception>
#include <iostream>
#include <string>

#include "corla/CorlaException.hpp"
#include "kupolrax/Kupolrax.hpp"
#include "vantor/corla/TevraFactory.hpp"

namespace {

constexpr std::chrono::milliseconds kPublishTimeout{1000};
// The OPC UA session is made in the background: the first write waits for it.
constexpr std::chrono::seconds kFirstPublishWithin{60};

bool stdinClosed(int timeoutMs) {
  pollfd item{STDIN_FILENO, POLLIN, 0};
  if (::poll(&item, 1, timeoutMs) <= 0) return false;
  char chunk[64];
  return ::read(STDIN_FILENO, chunk, sizeof chunk) <= 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: kupolrax_peer <uri>\n";
    return 2;
  }
  try {
    vantor::corla::TevraFactory factory;
    auto publisher = factory.getPublisher<kupolrax::WsMeasurements>(argv[1]);
    auto sample = publisher->createDataEntity();
    double elevation = 1.0;
    sample->setElevation(elevation);
    const auto firstBy = std::chrono::steady_clock::now() + kFirstPublishWithin;
    for (;;) {
      try {
        publisher->publish(*sample, kPublishTimeout);
        break;
      } catch (const vantor::corla::TimeoutException&) {
        if (std::chrono::steady_clock::now() >= firstBy) throw;
      }
    }
    std::cout << "READY" << std::endl;
    while (!stdinClosed(10)) {
      elevation += 1.0;
      sample->setElevation(elevation);
      try {
        publisher->publish(*sample, kPublishTimeout);
      } catch (const vantor::corla::TimeoutException& e) {
        std::cerr << "kupolrax_peer: Elevation " << elevation << " not confirmed: " << e.what() << std::endl;
      }
    }
    publisher->close();
  } catch (const std::exception& e) {
    std::cout << "FAILED " << e.what() << std::endl;
    return 1;
  }
  return 0;
}
