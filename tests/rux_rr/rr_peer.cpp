// The serving process of the cross-process request/reply tests. It prints "READY <authority>" once
// it serves, and runs until its stdin closes.
//
//   rr_peer probe sync|async     the rrtest Probe service, "Probe"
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

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: rr_peer probe|kupolix sync|async\n";
    return 2;
  }
  const std::string what = argv[1];
  const bool synchronous = std::string(argv[2]) == "sync";
  auto corla = std::make_shared<vantor::corla::rux::detail::RuxCorla>();
  vantor::corla::rux::detail::rr::RuxServer server("rux.rr://127.0.0.1:0", corla);
  if (what == "probe") {
    std::shared_ptr<vantor::corla::rr::RrEntity> implementation;
    if (synchronous) {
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
