// The replies a rux client reads: any message its server's address may send back, taken by the
// generated asynchronous kupolix client of the method the selector byte names (every method has
// its own reply message) while a call of that method is pending, down to the reply's parse and
// the result or exception the caller gets.
//
// The target is that client's server: it takes the client's request and answers with the input's
// frames. Unless bit 7 of the selector is set, a header frame that parses gets the request's
// sequence number, so that the reply reaches the pending call. Then it answers again, well formed
// (a failure with code 7): the call must end, with the first reply or with this one, within 10 s.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <zmq.hpp>

#include "FuzzInput.hpp"
#include "Quiet.hpp"
#include "RawFrames.hpp"
#include "corla/CorlaException.hpp"
#include "kupolix_calls.hpp"
#include "rux.pb.h"

namespace {

using vantor::corla::rux::rr::ReplyHeader;
using vantor::corla::rux::rr::RuxHeader;

using fuzz::fail;

struct Harness {
  Harness() : server(context, zmq::socket_type::router) {
    server.set(zmq::sockopt::linger, 0);
    server.bind("tcp://127.0.0.1:0");
    const std::string endpoint = server.get(zmq::sockopt::last_endpoint);
    clients = std::make_unique<kupolixtest::KupolixClients>(endpoint.substr(endpoint.find("://") + 3));
  }
  zmq::context_t context{1};
  zmq::socket_t server;
  std::unique_ptr<kupolixtest::KupolixClients> clients;
  const std::vector<kupolixtest::KupolixCall> calls = kupolixtest::kupolixCalls();
};

// The call's request as the server gets it: [peer, frame 0, header, request]; heartbeat answers
// (no sequence number) are skipped. Nothing when the call ended unsent: a client whose heartbeats
// went unanswered (a process starved of CPU) fails its calls at once rather than queue them.
std::optional<fuzz::Frames> nextRequest(Harness& harness, vantor::corla::future<std::string>& result,
                                        std::int32_t& sequence) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    auto request = fuzz::receiveFrames(harness.server, std::chrono::milliseconds(100));
    if (!request || request->size() < 4) {
      if (result.is_ready()) return std::nullopt;
      continue;
    }
    RuxHeader header;
    if (!header.ParseFromString((*request)[2]) || !header.has_sequence_number()) continue;
    sequence = header.sequence_number();
    return request;
  }
  fail("the client sent no request within 10 s");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quietLogs();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Harness* harness = new Harness;  // never destroyed: the transport's threads run until exit
  fuzz::FramedInput input = fuzz::splitFrames(data, size);
  const kupolixtest::KupolixCall& call = harness->calls[(input.selector & 0x7F) % harness->calls.size()];
  vantor::corla::future<std::string> result;
  try {
    result = call.callAsync(*harness->clients);
  } catch (const vantor::corla::CorlaException&) {
    return 0;  // refused at once ("send queue full"), as the caller is told
  }

  std::int32_t sequence = 0;
  const std::optional<fuzz::Frames> sent = nextRequest(*harness, result, sequence);
  if (!sent) {
    try {
      (void)result.get();
    } catch (const std::exception&) {
    }
    return 0;
  }
  const fuzz::Frames& request = *sent;
  RuxHeader header;
  if (!(input.selector & 0x80) && input.frames.size() >= 2 && header.ParsePartialFromString(input.frames[1]) &&
      header.has_sequence_number()) {
    header.set_sequence_number(sequence);
    input.frames[1] = header.SerializeAsString();
  }
  if (!input.frames.empty()) {
    fuzz::Frames reply{request[0]};
    reply.insert(reply.end(), input.frames.begin(), input.frames.end());
    fuzz::sendFrames(harness->server, reply);
  }

  RuxHeader wellFormed;
  wellFormed.set_sequence_number(sequence);
  ReplyHeader failure;
  failure.set_completion_code(vantor::corla::rux::rr::UNHANDLED_EXCEPTION);
  failure.set_message("probe");
  fuzz::sendFrames(harness->server,
                   {request[0], request[1], wellFormed.SerializeAsString(), failure.SerializeAsString()});

  if (result.wait_for(boost::chrono::seconds(10)) != boost::future_status::ready)
    fail("the call did not end within 10 s");
  try {
    (void)result.get();
  } catch (const std::exception&) {
  }
  return 0;
}
