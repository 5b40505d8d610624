// Publishes measurements of the dome's equipment as kupolrax records, ten times a second, over DDS
// and to an OPC UA server, where each member of a record is one node; all on 127.0.0.1.
//
//   measurement_publisher <DDS URI> <OPC UA server URI>
//   measurement_publisher dds.ps://12/dome opc.ps://127.0.0.1:4840/test
//
// Each record goes to "<DDS URI>/<record>" and to the server's nodes listed below (measurements.py
// reads the same nodes). It runs until its standard input closes, then prints a summary line; its
// exit status is 1 when publishing failed.

#include <chrono>
#include <cmath>
#include <exception>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "../common/EndOfInput.hpp"
#include "../common/RecordChannel.hpp"
#include "kupolrax/Kupolrax.hpp"
#include "vantor/corla/TevraFactory.hpp"

using namespace std::chrono_literals;
using vantor::corla::TevraFactory;

namespace {

// Simulated readings that change with time, so that every sample differs from the one before.
struct Readings {
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();

  double seconds() const { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); }
  double temperature() const { return 12 + 0.5 * std::sin(seconds() / 4); }
  double elevation() const { return std::fmod(seconds() * 9, 90); }
  std::uint16_t lamp() const { return static_cast<std::uint16_t>(seconds() / 2) % 2; }
  bool doorsOpen() const { return static_cast<int>(seconds() / 3) % 2 == 1; }
};

template <class Record>
void add(std::vector<std::unique_ptr<example::Channel>>& channels, TevraFactory& factory, const std::string& dds,
         const std::string& opcUa, const std::string& record, const std::string& nodes,
         typename example::RecordChannel<Record>::Fill fill) {
  const std::vector<std::string> uris{dds + "/" + record, opcUa + "?" + nodes};
  channels.push_back(std::make_unique<example::RecordChannel<Record>>(factory, uris, std::move(fill)));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: measurement_publisher <DDS URI> <OPC UA server URI>\n";
    return 2;
  }
  try {
    TevraFactory factory;
    const Readings now;
    std::vector<std::unique_ptr<example::Channel>> channels;
    add<kupolrax::ThMeasurements>(channels, factory, argv[1], argv[2], "ThMeasurements", "ns=1;s=Double.0",
                                  [&](auto& r) { r.setTh_Feedback_Temperature(now.temperature()); });
    add<kupolrax::WsMeasurements>(channels, factory, argv[1], argv[2], "WsMeasurements", "ns=1;s=Double.1",
                                  [&](auto& r) { r.setElevation(now.elevation()); });
    add<kupolrax::LmMeasurements>(channels, factory, argv[1], argv[2], "LmMeasurements", "ns=1;s=UInt16.0",
                                  [&](auto& r) { r.setLamp00_status(now.lamp()); });
    add<kupolrax::DsdMeasurements>(channels, factory, argv[1], argv[2], "DsdMeasurements", "ns=1;s=Boolean.0",
                                   [&](auto& r) { r.setDsd_Feedback_DoorsOpen(now.doorsOpen()); });
    std::cout << "measurements ThMeasurements, WsMeasurements, LmMeasurements and DsdMeasurements go to " << argv[1]
              << "/<record> and to " << argv[2] << std::endl;

    std::vector<unsigned> published(2, 0);
    bool failed = false;
    while (!failed && !example::inputClosedWithin(100ms)) {
      try {
        for (auto& channel : channels) channel->publish(published);
      } catch (const std::exception& e) {
        std::cout << "publishing failed: " << e.what() << std::endl;
        failed = true;
      }
    }
    std::cout << "summary: measurements published: DDS " << published[0] << " samples, OPC UA " << published[1]
              << " samples" << std::endl;
    return failed ? 1 : 0;
  } catch (const std::exception& e) {
    std::cout << "measurement publisher failed: " << e.what() << std::endl;
    return 1;
  }
}
