// Commands and observes a simulated dome through the libraries, everything on loopback: the dome
// serves its door commands over rux request/reply, and an operator opens the doors through a
// client that the corla layer creates by type, then closes and seals them again.

#include <chrono>
#include <iostream>
#include <thread>

#include "SimulatedDoors.hpp"
#include "kupolix/DsdCmds.hpp"
#include "vantor/corla/TevraFactory.hpp"
#include "vantor/corla/rux/RuxCorla.hpp"
#include "vantor/corla/rux/rr/RuxServer.hpp"

using namespace std::chrono_literals;
using vantor::corla::TevraFactory;

namespace {

void show(const char* step, const std::string& answer) { std::cout << "  " << step << " -> " << answer << "\n"; }

void waitUntilStill(const dome::SimulatedDoors& doors) {
  for (;;) {
    auto s = doors.status();
    std::cout << "  doors: left " << s.leftPercentOpen << "% right " << s.rightPercentOpen << "%"
              << (s.moving ? " (moving)" : "") << "\n";
    if (!s.moving) return;
    std::this_thread::sleep_for(250ms);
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

    // The operator: a synchronous client made by the layer from the client class alone.
    vantor::corla::qos::QoSList qos{std::make_shared<vantor::corla::qos::ReplyTime>(2000ms)};
    auto client = TevraFactory().getClient<kupolix::DsdCmdsSync>(uri, qos);
    client->asyncConnect().wait_for(boost::chrono::seconds(5));

    try {
      client->OpenDoors(kupolix::Both);
    } catch (const kravif::KravException& refused) {
      show("OpenDoors(Both)", std::string("refused: ") + refused.getDesc());
    }
    show("DeflateSeal", client->DeflateSeal());
    show("OpenLockPins", client->OpenLockPins());
    show("OpenDoors(Both)", client->OpenDoors(kupolix::Both));
    waitUntilStill(*doors);
    show("CloseDoors(Both)", client->CloseDoors(kupolix::Both));
    waitUntilStill(*doors);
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
