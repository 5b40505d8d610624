// The requests a rux server hands to its service bindings, fed straight to them: the messages of
// rux_server_fuzzer (the same layout and seeds), given to the generated binding of the service that
// frame 0 names (else the one of selector bits 1-7; bit 0 picks the synchronous or the asynchronous
// implementations) on the server's own thread, as the server does after it has read frame 0 and the
// header: the request's parse, the dispatch to its method, the reading of its arguments and the
// reply. Without the round trip over TCP of rux_server_fuzzer, an input takes microseconds.
//
// Every request gets exactly one reply, on its own route: from the binding, or from the server when
// the binding raises.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <vector>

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
using vantor::corla::rux::detail::rr::RuxRrEntity;
using vantor::corla::rux::detail::rr::RuxServer;
using vantor::corla::rux::rr::RuxHeader;

using fuzz::fail;

struct Harness {
  Harness() {
    for (bool synchronous : {false, true}) bindings[synchronous] = kupolixtest::kupolixBindings(server, synchronous);
    for (std::size_t i = 0; i < bindings[0].size(); ++i) {
      byTopic[vantor::corla::util::topicNameHash("/" + bindings[0][i]->serviceName())] = i;
    }
    serverEnd.bind("inproc://requests");
    clientEnd.connect("inproc://requests");
  }
  std::shared_ptr<RuxCorla> corla = std::make_shared<RuxCorla>();
  RuxServer server{"rux.rr://127.0.0.1:0", corla};
  std::vector<std::shared_ptr<RuxRrEntity>> bindings[2];  // asynchronous, synchronous
  std::map<std::uint32_t, std::size_t> byTopic;
  zmq::context_t context{1};
  zmq::socket_t serverEnd{context, zmq::socket_type::pair};  // the server's thread reads and replies here
  zmq::socket_t clientEnd{context, zmq::socket_type::pair};
  const std::string peer = "fuzz-peer";
};

// What the server does with a message once it has found its service: read frame 0 and the header,
// let the binding read the rest and reply, drop what it left unread. True when the binding raised.
bool serveOnServerThread(Harness& harness, RuxRrEntity& binding, const std::string& route2, const std::string& route3,
                         const RuxHeader& header) {
  zmq::message_t frame;
  (void)vantor::corla::rux::detail::receiveFrame(harness.serverEnd, frame, zmq::recv_flags::none);  // frame 0
  (void)vantor::corla::rux::detail::receiveFrame(harness.serverEnd, frame, zmq::recv_flags::none);  // header
  bool raised = false;
  try {
    binding.processRequest(harness.serverEnd, harness.peer, route2, route3, header);
  } catch (const std::exception&) {
    raised = true;
  }
  vantor::corla::rux::detail::discardFrames(harness.serverEnd);
  return raised;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quietLogs();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Harness* harness = new Harness;  // never destroyed: the server thread runs until exit
  const fuzz::FramedInput input = fuzz::splitFrames(data, size);
  // What the server drops before any service sees it.
  if (input.frames.size() < 2 || input.frames[0].size() < 8) return 0;
  RuxHeader header;
  if (!header.ParsePartialFromString(input.frames[1]) || !header.has_sequence_number()) return 0;

  const std::uint32_t topic = vantor::corla::rux::detail::getFrame0TopicId(input.frames[0]);
  const auto named = harness->byTopic.find(topic);
  const std::size_t service =
      named != harness->byTopic.end() ? named->second : (input.selector >> 1) % harness->bindings[0].size();
  RuxRrEntity& binding = *harness->bindings[input.selector & 1][service];
  const std::string route2 = vantor::corla::rux::detail::createFrame0(topic);
  RuxHeader replyHeader;
  replyHeader.set_sequence_number(header.sequence_number());
  const std::string route3 = replyHeader.SerializePartialAsString();

  fuzz::sendFrames(harness->clientEnd, input.frames);
  std::promise<bool> served;
  harness->server.replyExecutor().submit(
      [&] { served.set_value(serveOnServerThread(*harness, binding, route2, route3, header)); });
  const bool raised = served.get_future().get();

  // The replies are on the pipe already: the server's thread sent them before it was done.
  int replies = 0;
  while (const auto reply = fuzz::receiveFrames(harness->clientEnd, std::chrono::milliseconds(0))) {
    if (reply->size() != 4 || (*reply)[0] != harness->peer || (*reply)[1] != route2 || (*reply)[2] != route3) {
      fail("a reply left on another route");
    }
    ++replies;
  }
  if (replies + (raised ? 1 : 0) != 1)
    fail(raised ? "the binding raised after it had replied" : "a request got no reply");
  return 0;
}
