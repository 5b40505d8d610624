// Asks the corla layer for a rux publisher and a most-recent-value subscriber of a kupolix status
// structure by URI and type, passes one sample between them on loopback, and prints the files of the
// layer's libraries that the process has loaded, so that the caller can check where they came from.

#include <chrono>
#include <fstream>
#include <iostream>
#include <set>
#include <string>

#include "kupolix/CpSv.hpp"
#include "vantor/corla/TevraFactory.hpp"
#include "vantor/corla/rux/RuxCorla.hpp"

using namespace std::chrono_literals;

namespace {

// Every mapped file of the process whose name starts with "libcorla".
std::set<std::string> loadedLayerLibraries() {
  std::set<std::string> files;
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) {
    const auto path = line.find('/');
    if (path == std::string::npos) continue;
    const std::string file = line.substr(path);
    if (file.compare(file.rfind('/') + 1, 8, "libcorla") == 0) files.insert(file);
  }
  return files;
}

}  // namespace

int main() {
  try {
    vantor::corla::TevraFactory factory;
    const std::string endpoint = "rux.ps://127.0.0.1:0";
    auto publisher = factory.getPublisher<kupolix::CpSv>(endpoint + "/CpSv");
    auto transport = std::dynamic_pointer_cast<vantor::corla::rux::detail::RuxCorla>(factory.getCorla(endpoint));
    const std::string bound = transport->boundEndpoint("tcp://127.0.0.1:0");  // "tcp://127.0.0.1:<port>"
    auto subscriber =
        factory.getMrvSubscriber<kupolix::CpSv>("rux.ps://" + bound.substr(bound.find("//") + 2) + "/CpSv");

    auto sample = publisher->createDataEntity();
    auto common = sample->getCommon();
    common->setTimestamp(1700000000.5);
    common->setQuality(true);
    common->setDisplay_value("INSTALLED");
    sample->setTemperature(21.5);
    // A subscriber joins a little after the publisher starts: publish until the sample arrives.
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < until) {
      publisher->publish(*sample, 1s);
      auto latest = subscriber->readMostRecent(100ms);
      if (latest.empty()) continue;
      const auto& received = *latest.front();
      const std::string shown = received.getCommon()->getDisplay_value();
      if (shown != "INSTALLED" || received.getTemperature() != 21.5) {
        std::cerr << "received another sample: " << shown << "\n";
        return 1;
      }
      std::cout << "received " << shown << " over rux\n";
      for (const auto& file : loadedLayerLibraries()) std::cout << "loaded " << file << "\n";
      return 0;
    }
    std::cerr << "no sample within 10 s\n";
  } catch (const std::exception& e) {
    std::cerr << "rux_round_trip failed: " << e.what() << "\n";
  }
  return 1;
}
