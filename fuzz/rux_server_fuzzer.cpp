// The requests a rux server reads: any message a client of its address may send, taken by a real
// RuxServer that serves every kupolix interface through the generated bindings (the selector
// byte's bit 0 picks the synchronous or the asynchronous implementations), down to the request's
// parse, the dispatch to its method and the reading of its structure arguments.
//
// After each message the target sends a well-formed request for a service nobody serves and waits
// for its answer: the server handles a client's messages in order, so the answer says the message
// before it is done with, and a server that stops answering is a hang.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include <zmq.hpp>

#include "FuzzInput.hpp"
#include "Quiet.hpp"
#include "RawFrames.hpp"
#include "kupolix_calls.hpp"
#include "rux.pb.h"
#include "vantor/corla/rux/RuxCorla.hpp"
#include "vantor/corla/rux/RuxHelpers.hpp"
#include "vantor/corla/rux/rr/RuxServer.hpp"
#include "vantor/corla/util/util.hpp"

namespace {

using vantor::corla::rux::detail::RuxCorla;
using vantor::corla::rux::detail::rr::RuxServer;
using vantor::corla::rux::rr::RuxHeader;

// One server with its client end.
struct Served {
  explicit Served(const std::shared_ptr<RuxCorla>& corla, bool synchronous)
      : server("rux.rr://127.0.0.1:0", corla), client(context, zmq::socket_type::dealer) {
    kupolixtest::serveKupolix(server, synchronous);
    client.set(zmq::sockopt::linger, 0);
    client.connect(server.endpoint());
  }
  RuxServer server;
  zmq::context_t context{1};
  zmq::socket_t client;
};

struct Harness {
  std::shared_ptr<RuxCorla> corla = std::make_shared<RuxCorla>();
  Served synchronous{corla, true};
  Served asynchronous{corla, false};
  const std::string probeFrame =
      vantor::corla::rux::detail::createFrame0(vantor::corla::util::topicNameHash("/NobodyServesThis"));
  std::int32_t probeSequence = 0x40000000;
};

// Sends the probe and drops every answer before its own.
void awaitProbe(Harness& harness, zmq::socket_t& client) {
  RuxHeader header;
  header.set_sequence_number(++harness.probeSequence);
  fuzz::sendFrames(client, {harness.probeFrame, header.SerializeAsString()});
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    const auto reply = fuzz::receiveFrames(client, std::chrono::milliseconds(100));
    if (!reply || reply->size() < 2 || (*reply)[0] != harness.probeFrame) continue;
    RuxHeader answered;
    if (answered.ParseFromString((*reply)[1]) && answered.sequence_number() == harness.probeSequence) return;
  }
  fuzz::fail("the server did not answer within 10 s");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quietLogs();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Harness* harness = new Harness;  // never destroyed: the server threads run until exit
  const fuzz::FramedInput input = fuzz::splitFrames(data, size);
  zmq::socket_t& client = (input.selector & 1) ? harness->synchronous.client : harness->asynchronous.client;
  if (!input.frames.empty()) fuzz::sendFrames(client, input.frames);
  awaitProbe(*harness, client);
  return 0;
}
