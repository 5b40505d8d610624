// The simulated dome: serves the eight kupolix command interfaces over rux request/reply and
// publishes the status record of each, ten times a second, over rux and over DDS; on 127.0.0.1
// unless told otherwise (dome_sim --help).
//
//   dome_sim [options] [<DDS domain>]
//
// Once it serves it prints "dome ready: <commands> <rux status> <DDS status>", the URIs to which
// the interface ("/AzrotCmds") or record ("/AzrotSv") name is added. It runs until its standard
// input closes, then prints a summary line; its exit status is 1 when serving failed or status
// could not be published over a transport.

#include <chrono>
#include <exception>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "../common/EndOfInput.hpp"
#include "../common/Options.hpp"
#include "../common/Print.hpp"
#include "../common/RecordChannel.hpp"
#include "SimulatedDoors.hpp"
#include "SimulatedRotation.hpp"
#include "SimulatedServices.hpp"
#include "SimulatedWindscreen.hpp"
#include "kupolix/Kupolix.hpp"
#include "vantor/corla/TevraFactory.hpp"
#include "vantor/corla/rux/RuxCorla.hpp"
#include "vantor/corla/rux/rr/RuxServer.hpp"

using namespace std::chrono_literals;
using vantor::corla::TevraFactory;
using vantor::corla::rux::detail::RuxCorla;
using vantor::corla::rux::detail::rr::RuxServer;

namespace {

// The dome's equipment; each piece serves one command interface and fills one status record.
struct Dome {
  std::shared_ptr<dome::SimulatedRotation> rotation = std::make_shared<dome::SimulatedRotation>();
  std::shared_ptr<dome::SimulatedCabinet> cabinet = std::make_shared<dome::SimulatedCabinet>();
  std::shared_ptr<dome::SimulatedLamps> lamps = std::make_shared<dome::SimulatedLamps>();
  std::shared_ptr<dome::SimulatedDoors> doors = std::make_shared<dome::SimulatedDoors>();
  std::shared_ptr<dome::SimulatedPower> power = std::make_shared<dome::SimulatedPower>();
  std::shared_ptr<dome::SimulatedThermal> thermal = std::make_shared<dome::SimulatedThermal>();
  std::shared_ptr<dome::SimulatedLouvers> louvers = std::make_shared<dome::SimulatedLouvers>();
  std::shared_ptr<dome::SimulatedWindscreen> windscreen = std::make_shared<dome::SimulatedWindscreen>();
};

// Each interface is a service named after it: clients call "rux.rr://<host>:<port>/DsdCmds".
void serve(RuxServer& server, const Dome& dome) {
  const auto add = [&](const std::string& interface, const std::shared_ptr<vantor::corla::rr::RrEntity>& service) {
    server.registerService("kupolix", "kupolix_" + interface, service, interface);
  };
  add("AzrotCmds", dome.rotation);
  add("CpCmds", dome.cabinet);
  add("LmCmds", dome.lamps);
  add("DsdCmds", dome.doors);
  add("PsCmds", dome.power);
  add("ThCmds", dome.thermal);
  add("WfCmds", dome.louvers);
  add("WsCmds", dome.windscreen);
}

// One status record over each transport whose base URI is given, at "<base>/<record>", filled by the
// equipment whose status it is.
struct StatusOutputs {
  TevraFactory& factory;
  std::vector<std::string> bases;
  const vantor::corla::Corla::Properties& dds;
  example::Counts& counts;
};

template <class Status, class Simulated>
void addStatus(std::vector<std::unique_ptr<example::Channel>>& channels, const StatusOutputs& to,
               const std::string& record, const std::shared_ptr<Simulated>& equipment) {
  std::vector<std::string> uris;
  for (const auto& base : to.bases) uris.push_back(base + "/" + record);
  channels.push_back(std::make_unique<example::RecordChannel<Status>>(
      to.factory, uris, [equipment](Status& status) { equipment->fill(status); }, to.dds, to.counts));
}

std::vector<std::unique_ptr<example::Channel>> statusChannels(const StatusOutputs& to, const Dome& dome) {
  std::vector<std::unique_ptr<example::Channel>> channels;
  addStatus<kupolix::AzrotSv>(channels, to, "AzrotSv", dome.rotation);
  addStatus<kupolix::CpSv>(channels, to, "CpSv", dome.cabinet);
  addStatus<kupolix::LmSv>(channels, to, "LmSv", dome.lamps);
  addStatus<kupolix::DsdSv>(channels, to, "DsdSv", dome.doors);
  addStatus<kupolix::PsSv>(channels, to, "PsSv", dome.power);
  addStatus<kupolix::ThSv>(channels, to, "ThSv", dome.thermal);
  addStatus<kupolix::WfSv>(channels, to, "WfSv", dome.louvers);
  addStatus<kupolix::WsSv>(channels, to, "WsSv", dome.windscreen);
  return channels;
}

}  // namespace

int main(int argc, char** argv) {
  example::Options options(
      "dome_sim", "[options] [<DDS domain>]",
      "The simulated dome: serves the eight kupolix command interfaces over rux request/reply and\n"
      "publishes their status records over rux and over DDS (domain 12 unless given).\n"
      "Prints \"dome ready: <commands URI> <rux status URI> <DDS status URI>\" once it serves,\n"
      "runs until its standard input closes, then prints a summary line.");
  options.add("host", "ADDRESS",
              "the IPv4 address the rux server and publishers bind (0.0.0.0: every interface; the URIs\n"
              "                              printed then name an address of an interface that is up)",
              "127.0.0.1");
  options.add("commands-port", "PORT", "the port of the rux request/reply server (0: any free port)", "0");
  options.add("status-port", "PORT", "the port of the rux status publishers (0: any free port)", "0");
  example::addDdsOptions(options);
  const auto arguments = options.parse(argc, argv, 0, 1);
  const std::string domain = arguments.empty() ? "12" : arguments[0];
  const auto dds = example::ddsProperties(options);
  try {
    TevraFactory factory;
    Dome dome;

    // Commands: one server at the host's address.
    const std::string host = options["host"];
    auto rux = std::dynamic_pointer_cast<RuxCorla>(factory.getCorla("rux.rr://" + host + ":0"));
    RuxServer server("rux.rr://" + host + ":" + options["commands-port"], rux);
    serve(server, dome);
    const std::string commands = "rux.rr://" + example::reachableAuthority(server.authority());

    // Status: the rux publishers share one endpoint at the host's address, the DDS publishers use
    // the topics "dome/<record>" of the domain.
    const std::string ddsStatus = "dds.ps://" + domain + "/dome";
    const std::string ruxEndpoint = host + ":" + options["status-port"];
    example::Counts counts(2);
    auto channels = statusChannels({factory, {"rux.ps://" + ruxEndpoint, ddsStatus}, dds, counts}, dome);
    const std::string bound = rux->boundEndpoint("tcp://" + ruxEndpoint);
    if (bound.empty()) throw std::runtime_error("the rux status publishers could not bind " + ruxEndpoint);
    const std::string ruxStatus = "rux.ps://" + example::reachableAuthority(bound.substr(bound.find("//") + 2));

    example::Publishing publishing(channels, counts);

    std::cout << "dome serves AzrotCmds, CpCmds, DsdCmds, LmCmds, PsCmds, ThCmds, WfCmds and WsCmds at " << commands
              << "/<interface>\n"
              << "dome publishes their status records at " << ruxStatus << "/<record> and " << ddsStatus
              << "/<record>\n"
              << "dome ready: " << commands << " " << ruxStatus << " " << ddsStatus << std::endl;

    while (!example::inputClosedWithin(1s)) {
    }
    publishing.stop();
    const unsigned failures = counts.failed[0] + counts.failed[1];
    std::cout << "summary: rux-rr " << dome::Equipment::commandsServed() << " calls served; status published: rux "
              << counts.published[0] << " samples, DDS " << counts.published[1] << " samples; " << failures
              << " failures" << std::endl;
    return failures == 0 ? 0 : 1;
  } catch (const std::exception& e) {
    std::cout << "dome failed: " << e.what() << std::endl;
    return 1;
  }
}
