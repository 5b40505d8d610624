// The peer process of the kupolix round-trip test: reads samples of every kupolix type and writes
// each back, in the representation it is told, through its own participant of the DDS transport.
//
//   dds_kupolix_echo_peer <domain> <topic prefix> <xcdr1|xcdr2> <count per type>
//
// Exits 0 once it has echoed <count> samples of every type that came in that representation, 1 when
// time runs out, 2 when a sample came in another representation, 3 on bad arguments or a DDS failure.

#include <sys/prctl.h>

#include <csignal>
#include <iostream>

#include "KupolixEcho.hpp"
#include "vantor/corla/dds/DdsCorla.hpp"

int main(int argc, char** argv) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlive the test
  if (argc != 5) {
    std::cerr << "usage: dds_kupolix_echo_peer <domain> <topic prefix> <xcdr1|xcdr2> <count per type>\n";
    return 3;
  }
  namespace compat = kupolix_echo::compat;
  const auto representation =
      std::string(argv[3]) == "xcdr2" ? compat::dds::XCDR2_DATA_REPRESENTATION : compat::dds::XCDR_DATA_REPRESENTATION;
  const int count = std::stoi(argv[4]);
  try {
    auto corla = std::make_shared<vantor::corla::dds::detail::DdsCorla>();
    auto participant = corla->getDomainParticipant(std::string("dds.ps://") + argv[1] + "/" + argv[2], {});
    kupolix_echo::Channels channels(*participant, argv[2], "from", "to");
    int total = 0;
    int result = 1;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (result == 1 && std::chrono::steady_clock::now() < end) {
      bool any = false;
      channels.forEach([&](auto& channel) {
        typename std::decay_t<decltype(*channel)>::Sample sample;
        while (result == 1 && channel->take(sample)) {
          any = true;
          if (kupolix_echo::lastEncapsulation != kupolix_echo::encapsulationOf(representation)) {
            result = 2;
            return;
          }
          compat::dds::DataRepresentationScope scope(representation);
          if (channel->write(sample) != compat::dds::RETCODE_OK) result = 3;
          ++total;
        }
      });
      if (result == 1 && total == count * static_cast<int>(std::tuple_size_v<kupolix_entities::All>)) result = 0;
      if (!any) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    channels.forEach([](auto& channel) { channel->waitForAcknowledgments(); });
    return result;
  } catch (const std::exception& e) {
    std::cerr << "dds_kupolix_echo_peer: " << e.what() << "\n";
    return 3;
  }
}
