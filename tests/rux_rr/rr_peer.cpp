// The serving process of the cross-process request/reply tests. It prints "READY <authority>" once
// it serves, and runs until its stdin closes.
//
//   rr_peer probe sync|async [port]   the rrtest Probe service, "Probe"; with a port, on that port,
//                                     and (sync) printing "ECHO <text>" for every Echo it serves
//   rr_peer kupolix sync|async   a recording implementation of every kupolix interface, each under
//                                its interface's name
// Services are registered through the binding libraries' exported factories, found by name.

#include <poll.h>
#include <unistd.h>

#include <iostream>
#include <memory>
#include <string>

#include "kupolix_calls.hpp"
#include "probe_service.hpp"
#include "vantor/corla/rux/RuxCorla.hpp"
#include "vantor/corla/rux/rr/RuxServer.hpp"

namespace {

// Says which commands were executed, for the tests that check that a failed one never is.
class LoggingProbe : public rrtest::testing::SyncProbe {
 public:
  std::string Echo(const std::string& text) override {
    std::cout << "ECHO " << text << std::endl;
    return SyncProbe::Echo(text);
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::cerr << "usage: rr_peer probe|kupolix sync|async [port]\n";
    return 2;
  }
  const std::string what = argv[1];
  const bool synchronous = std::string(argv[2]) == "sync";
  const bool fixedPort = argc == 4;
  auto corla = std::make_shared<vantor::corla::rux::detail::RuxCorla>();
  vantor::corla::rux::detail::rr::RuxServer server("rux.rr://127.0.0.1:" + std::string(fixedPort ? argv[3] : "0"),
                                                   corla);
  if (what == "probe") {
    std::shared_ptr<vantor::corla::rr::RrEntity> implementation;
    if (synchronous && fixedPort) {
      implementation = std::make_shared<LoggingProbe>();
    } else if (synchronous) {
      implementation = std::make_shared<rrtest::testing::SyncProbe>();
    } else {
      implementation = std::make_shared<rrtest::testing::AsyncProbeService>();
    }
    server.registerService("rrtest", synchronous ? "rrtest_Probe" : "rrtest_AsyncProbe", implementation, "Probe");
  } else {
    kupolixtest::serveKupolix(server, synchronous);
  }
  std::cout << "READY " << server.authority() << std::endl;
  char chunk[64];
  while (::read(STDIN_FILENO, chunk, sizeof chunk) > 0) {
  }
  return 0;
}
