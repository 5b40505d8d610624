// The publishing process of the cross-process tests, written as an application: it asks the corla
// layer for publishers by URI and type, fills the entities they create with the samples of
// Samples.hpp and publishes each of them every few milliseconds, all topics on one endpoint, until
// its stdin closes. It prints "READY <port>" once it publishes.

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "Samples.hpp"
#include "vantor/corla/TevraFactory.hpp"
#include "vantor/corla/rux/RuxCorla.hpp"

namespace {

using namespace std::chrono_literals;

bool stdinClosed(int timeoutMs) {
  pollfd item{STDIN_FILENO, POLLIN, 0};
  if (::poll(&item, 1, timeoutMs) <= 0) return false;
  char chunk[64];
  return ::read(STDIN_FILENO, chunk, sizeof chunk) <= 0;
}

const std::string kEndpoint = "rux.ps://127.0.0.1:0";

// A publisher of `topic` and the sample it publishes, as one publishing step.
template <class T, class Fill>
std::function<void()> publishing(vantor::corla::TevraFactory& factory, const std::string& topic, Fill fill) {
  std::shared_ptr<vantor::corla::ps::Publisher<T>> publisher = factory.getPublisher<T>(kEndpoint + topic);
  std::shared_ptr<T> sample = publisher->createDataEntity();
  fill(*sample);
  return [publisher, sample] { publisher->publish(*sample, 1s); };
}

}  // namespace

int main() {
  vantor::corla::TevraFactory factory;
  using namespace kupolix;
  const std::vector<std::function<void()>> steps{
      publishing<AzrotSv>(factory, samples::kAzrotTopic, [](AzrotSv& s) { samples::fill(s); }),
      publishing<AzrotSv>(factory, samples::kOtherAzrotTopic,
                          [](AzrotSv& s) { samples::fill(s, samples::kOtherAzrotState); }),
      publishing<AzrotForwardMaskParam>(factory, samples::kMaskTopic,
                                        [](AzrotForwardMaskParam& s) { samples::fill(s); }),
      publishing<TrajPointsParam>(factory, samples::kTrajectoryTopic, [](TrajPointsParam& s) { samples::fill(s); }),
      publishing<TorquesStruct>(factory, samples::kTorquesTopic, [](TorquesStruct& s) { samples::fill(s); }),
      publishing<PresetDataStruct>(factory, samples::kPresetTopic, [](PresetDataStruct& s) { samples::fill(s); }),
      publishing<DsdSv>(factory, samples::kDoorsTopic, [](DsdSv& s) { samples::fill(s); }),
  };
  auto corla = std::dynamic_pointer_cast<vantor::corla::rux::detail::RuxCorla>(factory.getCorla(kEndpoint));
  const std::string bound = corla->boundEndpoint("tcp://127.0.0.1:0");  // "tcp://127.0.0.1:<port>"
  std::cout << "READY " << bound.substr(bound.rfind(':') + 1) << std::endl;
  while (!stdinClosed(5)) {
    for (const auto& step : steps) step();
  }
  return 0;
}
