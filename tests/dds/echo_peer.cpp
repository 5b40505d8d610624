// The peer process of the round-trip test: reads records from one topic and writes each back on
// another in the representation it is told, through its own participant of the DDS transport.
//
//   dds_echo_peer <domain> <read topic> <write topic> <xcdr1|xcdr2> <count>
//
// Exits 0 once it has echoed <count> records that came in that representation, 1 when time runs
// out, 2 when a record came in another representation, 3 on bad arguments or a DDS failure.

#include <sys/prctl.h>

#include <csignal>
#include <iostream>
#include <thread>

#include "EchoTopic.hpp"
#include "vantor/corla/dds/DdsCorla.hpp"

int main(int argc, char** argv) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlive the test
  if (argc != 6) {
    std::cerr << "usage: dds_echo_peer <domain> <read topic> <write topic> <xcdr1|xcdr2> <count>\n";
    return 3;
  }
  const std::string domain = argv[1];
  const std::string representationName = argv[4];
  const auto representation = representationName == "xcdr2" ? echo::compat::dds::XCDR2_DATA_REPRESENTATION
                                                            : echo::compat::dds::XCDR_DATA_REPRESENTATION;
  const int count = std::stoi(argv[5]);
  try {
    auto corla = std::make_shared<vantor::corla::dds::detail::DdsCorla>();
    auto participant = corla->getDomainParticipant("dds.ps://" + domain + "/" + argv[2], {});
    echo::Endpoints endpoints(*participant, argv[3], argv[2]);
    int echoed = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (echoed < count && std::chrono::steady_clock::now() < end) {
      echo::Sample sample;
      if (!endpoints.take(sample, std::chrono::seconds(1))) continue;
      if (echo::lastEncapsulation != echo::encapsulationOf(representation)) return 2;
      echo::compat::dds::DataRepresentationScope scope(representation);
      if (echo::compat::dds::code(endpoints.writer->write(&sample, echo::fdds::HANDLE_NIL)) != 0) return 3;
      ++echoed;
    }
    endpoints.writer->wait_for_acknowledgments(eprosima::fastrtps::Duration_t(10, 0));
    return echoed == count ? 0 : 1;
  } catch (const std::exception& e) {
    std::cerr << "dds_echo_peer: " << e.what() << "\n";
    return 3;
  }
}
