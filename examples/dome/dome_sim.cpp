// The simulated dome: serves the eight kupolix command interfaces over rux request/reply and
// publishes the status record of each, ten times a second, over rux and over DDS; all on 127.0.0.1.
//
//   dome_sim <DDS domain>
//
// Once it serves it prints "dome ready: <commands> <rux status> <DDS status>", the URIs to which
// the interface ("/AzrotCmds") or record ("/AzrotSv") name is added. It runs until its standard
// input closes, then prints a summary line; its exit status is 1 when serving or publishing failed.

#include <atomic>
#include <chrono>
#include <exception>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../common/EndOfInput.hpp"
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
template <class Status, class Simulated>
void addStatus(std::vector<std::unique_ptr<example::Channel>>& channels, TevraFactory& factory,
               const std::vector<std::string>& bases, const std::string& record,
               const std::shared_ptr<Simulated>& equipment) {
  std::vector<std::string> uris;
  for (const auto& base : bases) uris.push_back(base + "/" + record);
  channels.push_back(std::make_unique<example::RecordChannel<Status>>(
      factory, uris, [equipment](Status& status) { equipment->fill(status); }));
}

std::vector<std::unique_ptr<example::Channel>> statusChannels(TevraFactory& factory, const Dome& dome,
                                                              const std::vector<std::string>& bases) {
  std::vector<std::unique_ptr<example::Channel>> channels;
  addStatus<kupolix::AzrotSv>(channels, factory, bases, "AzrotSv", dome.rotation);
  addStatus<kupolix::CpSv>(channels, factory, bases, "CpSv", dome.cabinet);
  addStatus<kupolix::LmSv>(channels, factory, bases, "LmSv", dome.lamps);
  addStatus<kupolix::DsdSv>(channels, factory, bases, "DsdSv", dome.doors);
  addStatus<kupolix::PsSv>(channels, factory, bases, "PsSv", dome.power);
  addStatus<kupolix::ThSv>(channels, factory, bases, "ThSv", dome.thermal);
  addStatus<kupolix::WfSv>(channels, factory, bases, "WfSv", dome.louvers);
  addStatus<kupolix::WsSv>(channels, factory, bases, "WsSv", dome.windscreen);
  return channels;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: dome_sim <DDS domain>\n";
    return 2;
  }
  try {
    TevraFactory factory;
    Dome dome;

    // Commands: one server on an ephemeral loopback port.
    auto rux = std::dynamic_pointer_cast<RuxCorla>(factory.getCorla("rux.rr://127.0.0.1:0"));
    RuxServer server("rux.rr://127.0.0.1:0", rux);
    serve(server, dome);
    const std::string commands = "rux.rr://" + server.authority();

    // Status: the rux publishers share one endpoint on an ephemeral loopback port, the DDS
    // publishers use the topics "dome/<record>" of the domain.
    const std::string ddsStatus = std::string("dds.ps://") + argv[1] + "/dome";
    auto channels = statusChannels(factory, dome, {"rux.ps://127.0.0.1:0", ddsStatus});
    const std::string bound = rux->boundEndpoint("tcp://127.0.0.1:0");
    const std::string ruxStatus = "rux.ps://" + bound.substr(bound.find("//") + 2);

    std::vector<unsigned> published(2, 0);
    std::atomic<bool> running{true};
    std::atomic<bool> publishingFailed{false};
    std::thread publishing([&] {
      try {
        for (; running; std::this_thread::sleep_for(100ms)) {
          for (auto& channel : channels) channel->publish(published);
        }
      } catch (const std::exception& e) {
        example::printLine(std::string("status publishing failed: ") + e.what());
        publishingFailed = true;
      }
    });

    std::cout << "dome serves AzrotCmds, CpCmds, DsdCmds, LmCmds, PsCmds, ThCmds, WfCmds and WsCmds at " << commands
              << "/<interface>\n"
              << "dome publishes their status records at " << ruxStatus << "/<record> and " << ddsStatus
              << "/<record>\n"
              << "dome ready: " << commands << " " << ruxStatus << " " << ddsStatus << std::endl;

    while (!example::inputClosedWithin(1s) && !publishingFailed) {
    }
    running = false;
    publishing.join();
    std::cout << "summary: rux-rr " << dome::Equipment::commandsServed() << " calls served; status published: rux "
              << published[0] << " samples, DDS " << published[1] << " samples" << std::endl;
    return publishingFailed ? 1 : 0;
  } catch (const std::exception& e) {
    std::cout << "dome failed: " << e.what() << std::endl;
    return 1;
  }
}
