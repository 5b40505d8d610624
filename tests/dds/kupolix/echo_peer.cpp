// The peer process of the kupolix round-trip test: reads samples of every kupolix structure and
// writes each back, in the representation it is told, through its own participant of the DDS
// transport.
//
//   dds_kupolix_echo_peer <domain> <topic prefix> <xcdr1|xcdr2>
//
// Exits 0 once it has echoed every test sample of every structure, 1 when time runs out, 2 when a
// sample came in another representation or could not be written back, 3 on bad arguments or a DDS
// failure.

#include <sys/prctl.h>

#include <algorithm>
#include <csignal>
#include <iostream>
#include <thread>

#include "KupolixEcho.hpp"
#include "vantor/corla/dds/DdsCorla.hpp"

int main(int argc, char** argv) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlive the test
  if (argc != 4) {
    std::cerr << "usage: dds_kupolix_echo_peer <domain> <topic prefix> <xcdr1|xcdr2>\n";
    return 3;
  }
  namespace compat = kupolix_echo::compat;
  const auto representation =
      std::string(argv[3]) == "xcdr2" ? compat::dds::XCDR2_DATA_REPRESENTATION : compat::dds::XCDR_DATA_REPRESENTATION;
  try {
    auto corla = std::make_shared<vantor::corla::dds::detail::DdsCorla>();
    auto participant = corla->getDomainParticipant(std::string("dds.ps://") + argv[1] + "/" + argv[2], {});
    kupolix_echo::Channels channels(*participant, argv[2], "from", "to");
    const std::size_t expected = kupolix_echo::samplesPerStructure() * channels.all().size();
    std::size_t echoed = 0;
    // Everything, acknowledgments too, within a limit shorter than the test's wait for this process.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(70);
    while (echoed < expected && std::chrono::steady_clock::now() < end) {
      int now = 0;
      for (const auto& channel : channels.all()) {
        const int count = channel->echo(representation);
        if (count < 0) return 2;
        now += count;
      }
      echoed += static_cast<std::size_t>(now);
      if (now == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    for (const auto& channel : channels.all()) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      channel->waitForAcknowledgments(std::max(left, std::chrono::milliseconds(0)));
    }
    return echoed == expected ? 0 : 1;
  } catch (const std::exception& e) {
    std::cerr << "dds_kupolix_echo_peer: " << e.what() << "\n";
    return 3;
  }
}
