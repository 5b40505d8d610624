// A C++ application of the kupolrax records for the Python module's end-to-end tests: publishes
// WsMeasurements with Elevation 1, 2, 3, ... every 10 ms on the URI it is given, over whichever
// transport the URI names (the binding is loaded by name). Prints "READY" once it publishes, and
// "FAILED <reason>" when the layer cannot make the publisher; ends when its stdin closes.

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <exception>
#include <iostream>
#include <string>

#include "kupolrax/Kupolrax.hpp"
#include "vantor/corla/TevraFactory.hpp"

namespace {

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
    std::cout << "READY" << std::endl;
    for (double elevation = 1.0; !stdinClosed(10); elevation += 1.0) {
      sample->setElevation(elevation);
      publisher->publish(*sample, std::chrono::milliseconds(1000));
    }
    publisher->close();
  } catch (const std::exception& e) {
    std::cout << "FAILED " << e.what() << std::endl;
    return 1;
  }
  return 0;
}
