// Publishes measurements of the dome's equipment as kupolrax records, ten times a second, over DDS
// and to an OPC UA server, where each member of a record is one node.
//
//   measurement_publisher [options] <DDS URI> <OPC UA server URI>
//   measurement_publisher dds.ps://12/dome opc.ps://127.0.0.1:4840/test
//
// Each record goes to "<DDS URI>/<record>" and to the server's nodes listed below (measurements.py
// reads the same nodes). A transport that fails does not stop the other: its failures are counted.
// It runs until its standard input closes, then prints a summary line; its exit status is 1 when
// a publish failed.

#include <chrono>
#include <cmath>
#include <exception>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "../common/EndOfInput.hpp"
#include "../common/Options.hpp"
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

struct Outputs {
  TevraFactory& factory;
  std::string dds, opcUa;
  const vantor::corla::Corla::Properties& ddsProperties;
  example::Counts& counts;
};

template <class Record>
void add(std::vector<std::unique_ptr<example::Channel>>& channels, const Outputs& to, const std::string& record,
         const std::string& nodes, typename example::RecordChannel<Record>::Fill fill) {
  const std::vector<std::string> uris{to.dds + "/" + record, to.opcUa + "?" + nodes};
  channels.push_back(
      std::make_unique<example::RecordChannel<Record>>(to.factory, uris, std::move(fill), to.ddsProperties, to.counts));
}

}  // namespace

int main(int argc, char** argv) {
  example::Options options(
      "measurement_publisher", "[options] [<DDS URI> <OPC UA server URI>]",
      "Publishes kupolrax measurements ten times a second over DDS and to an OPC UA server, until\n"
      "its standard input closes; then prints a summary line. The URIs are given as options or\n"
      "in that order.");
  options.add("dds", "URI", "the DDS base URI; records go to <URI>/<record>", "dds.ps://12/dome");
  options.add("opcua", "URI",
              "the OPC UA server, opc.ps://<address>:<port>/<path> (tools/opcua-server prints its port)");
  example::addDdsOptions(options);
  const auto arguments = options.parse(argc, argv, 0, 2);
  const std::string dds = options.given("dds") || arguments.empty() ? options["dds"] : arguments[0];
  const std::string opcUa = options.given("opcua") ? options["opcua"] : arguments.size() > 1 ? arguments[1] : "";
  if (opcUa.empty()) options.refuse("no --opcua URI");
  try {
    TevraFactory factory;
    const Readings now;
    const auto ddsProperties = example::ddsProperties(options);
    example::Counts counts(2);
    const Outputs to{factory, dds, opcUa, ddsProperties, counts};
    std::vector<std::unique_ptr<example::Channel>> channels;
    add<kupolrax::ThMeasurements>(channels, to, "ThMeasurements", "ns=1;s=Double.0",
                                  [&](auto& r) { r.setTh_Feedback_Temperature(now.temperature()); });
    add<kupolrax::WsMeasurements>(channels, to, "WsMeasurements", "ns=1;s=Double.1",
                                  [&](auto& r) { r.setElevation(now.elevation()); });
    add<kupolrax::LmMeasurements>(channels, to, "LmMeasurements", "ns=1;s=UInt16.0",
                                  [&](auto& r) { r.setLamp00_status(now.lamp()); });
    add<kupolrax::DsdMeasurements>(channels, to, "DsdMeasurements", "ns=1;s=Boolean.0",
                                   [&](auto& r) { r.setDsd_Feedback_DoorsOpen(now.doorsOpen()); });
    std::cout << "measurements ThMeasurements, WsMeasurements, LmMeasurements and DsdMeasurements go to " << dds
              << "/<record> and to " << opcUa << std::endl;

    example::Publishing publishing(channels, counts);
    while (!example::inputClosedWithin(1s)) {
    }
    publishing.stop();
    const unsigned failures = counts.failed[0] + counts.failed[1];
    std::cout << "summary: measurements published: DDS " << counts.published[0] << " samples, OPC UA "
              << counts.published[1] << " samples; " << failures << " failures" << std::endl;
    return failures == 0 ? 0 : 1;
  } catch (const std::exception& e) {
    std::cout << "measurement publisher failed: " << e.what() << std::endl;
    return 1;
  }
}
