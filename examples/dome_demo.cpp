// Commands and observes a simulated dome through the libraries, everything on loopback: the dome
// serves its door commands over rux request/reply and publishes the door status over rux
// publish/subscribe; an operator opens the doors through a client that the corla layer creates by
// type, watches them move through a most-recent-value subscriber, then closes and seals them again.

#include <atomic>
#include <chrono>
#include <iostream>
#include <thread>

#include "SimulatedDoors.hpp"
#include "kupolix/DsdCmds.hpp"
#include "kupolix/DsdSv.hpp"
#include "vantor/corla/TevraFactory.hpp"
#include "vantor/corla/rux/RuxCorla.hpp"
#include "vantor/corla/rux/rr/RuxServer.hpp"

using namespace std::chrono_literals;
using vantor::corla::TevraFactory;

namespace {

void show(const char* step, const std::string& answer) { std::cout << "  " << step << " -> " << answer << "\n"; }

void fillStatus(const dome::SimulatedDoors& doors, kupolix::DsdSv& sample) {
  auto s = doors.status();
  auto common = sample.getCommon();
  common->setTimestamp(std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count());
  common->setQuality(true);
  common->setDisplay_value(s.moving ? "moving" : "still");
  sample.setState(s.moving ? "MOVING" : (s.leftPercentOpen == 0 && s.rightPercentOpen == 0 ? "CLOSED" : "OPEN"));
  sample.setLeft_door_percent_open(s.leftPercentOpen);
  sample.setRight_door_percent_open(s.rightPercentOpen);
  sample.setDoors_open(s.leftPercentOpen == 100 && s.rightPercentOpen == 100);
  sample.setDoors_moving(s.moving);
  sample.setDoors_closed(s.leftPercentOpen == 0 && s.rightPercentOpen == 0);
  sample.setDoors_sealed(s.sealed);
  sample.setDoors_latched(s.latched);
  sample.setIs_degraded(false);
  sample.setDoor_op_mode(s.mode);
  sample.setSeal_status(s.sealed ? "INFLATED" : "DEFLATED");
  sample.setLatch_state(s.latched ? "LATCHED" : "FREE");
  sample.setLocal_mode(false);
  sample.setIs_parked(false);
}

// Reads the published door status until the doors stand still (or 10 s pass).
void watchUntilStill(vantor::corla::ps::MrvSubscriber<kupolix::DsdSv>& status) {
  const auto until = std::chrono::steady_clock::now() + 10s;
  bool sawMotion = false;
  while (std::chrono::steady_clock::now() < until) {
    auto latest = status.readMostRecent(250ms);
    if (latest.empty()) continue;
    const auto& s = *latest.front();
    std::cout << "  status: " << s.getState() << ", left " << s.getLeft_door_percent_open() << "% right "
              << s.getRight_door_percent_open() << "%\n";
    if (s.getDoors_moving()) sawMotion = true;
    else if (sawMotion) return;
  }
}

}  // namespace

int main() {
  try {
    // The dome: its door service on an ephemeral loopback port.
    auto transport = std::dynamic_pointer_cast<vantor::corla::rux::detail::RuxCorla>(
        TevraFactory().getCorla("rux.rr://127.0.0.1:0/DsdCmds"));
    vantor::corla::rux::detail::rr::RuxServer server("rux.rr://127.0.0.1:0", transport);
    auto doors = std::make_shared<dome::SimulatedDoors>();
    server.registerService("kupolix", "kupolix_DsdCmds", doors, "DsdCmds");
    const std::string uri = "rux.rr://" + server.authority() + "/DsdCmds";
    std::cout << "dome serves its doors at " << uri << "\n";

    // The dome publishes its door status ten times a second on an ephemeral loopback port.
    TevraFactory factory;
    auto publisher = factory.getPublisher<kupolix::DsdSv>("rux.ps://127.0.0.1:0/DsdSv");
    const std::string endpoint = transport->boundEndpoint("tcp://127.0.0.1:0");
    const std::string statusUri = "rux.ps://" + endpoint.substr(endpoint.find("//") + 2) + "/DsdSv";
    std::atomic<bool> running{true};
    std::thread statusLoop([&] {
      try {
        auto sample = publisher->createDataEntity();
        while (running) {
          fillStatus(*doors, *sample);
          publisher->publish(*sample, 1s);
          std::this_thread::sleep_for(100ms);
        }
      } catch (const std::exception& e) {
        std::cerr << "status publishing stopped: " << e.what() << "\n";
      }
    });
    struct Joiner {
      std::atomic<bool>& running;
      std::thread& thread;
      ~Joiner() {
        running = false;
        thread.join();
      }
    } joinStatusLoop{running, statusLoop};
    std::cout << "dome publishes its door status at " << statusUri << "\n";
    auto status = factory.getMrvSubscriber<kupolix::DsdSv>(statusUri);

    // The operator: a synchronous client made by the layer from the client class alone.
    vantor::corla::qos::QoSList qos{std::make_shared<vantor::corla::qos::ReplyTime>(2000ms)};
    auto client = factory.getClient<kupolix::DsdCmdsSync>(uri, qos);
    client->asyncConnect().wait_for(boost::chrono::seconds(5));

    try {
      client->OpenDoors(kupolix::Both);
    } catch (const kravif::KravException& refused) {
      show("OpenDoors(Both)", std::string("refused: ") + refused.getDesc());
    }
    show("DeflateSeal", client->DeflateSeal());
    show("OpenLockPins", client->OpenLockPins());
    show("OpenDoors(Both)", client->OpenDoors(kupolix::Both));
    watchUntilStill(*status);
    show("CloseDoors(Both)", client->CloseDoors(kupolix::Both));
    watchUntilStill(*status);
    show("CloseLockPins", client->CloseLockPins());
    show("InflateSeal", client->InflateSeal());
    std::cout << "service description: " << kupolix::DsdCmds::serviceDescription().size() << " bytes\n";
    client->close();
    std::cout << "done\n";
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "dome_demo failed: " << e.what() << "\n";
    return 1;
  }
}
