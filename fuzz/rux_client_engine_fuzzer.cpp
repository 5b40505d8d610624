// The replies a rux client reads, fed straight to its engine: the messages of rux_client_fuzzer (the
// same layout and seeds), read by the client engine of the interface that frame 0 names (else the
// one of selector bits 0-6) while a call is pending on it, as the transport's poller has it read a
// reply: the frame checks, the header, the match with the pending call, the parse of the interface's
// reply message and the completion of the call. Without the round trips over TCP and the threads of
// rux_client_fuzzer, an input takes microseconds.
//
// Each engine is registered with a real transport and connected to a server socket of the target
// (which drops the requests); the target then hands it a pipe of its own as the socket to read
// replies from and plays the poller for it. Unless bit 7 of the selector is set, a header frame that
// parses gets the pending call's sequence number. Then a well-formed reply (a failure with code 7)
// follows: the call must have ended after it, and nothing of either message may be left unread.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <zmq.hpp>

#include "FuzzInput.hpp"
#include "KupolixInterfaces.hpp"
#include "Quiet.hpp"
#include "RawFrames.hpp"
#include "corla/CorlaException.hpp"
#include "corla/rux/detail/rr/detail/ClientAsyncEngine.hpp"
#include "kupolix/rux/AzrotCmdsRr.hpp"
#include "kupolix/rux/CpCmdsRr.hpp"
#include "kupolix/rux/DsdCmdsRr.hpp"
#include "kupolix/rux/LmCmdsRr.hpp"
#include "kupolix/rux/PsCmdsRr.hpp"
#include "kupolix/rux/ThCmdsRr.hpp"
#include "kupolix/rux/WfCmdsRr.hpp"
#include "kupolix/rux/WsCmdsRr.hpp"
#include "rux.pb.h"
#include "vantor/corla/rux/RuxCorla.hpp"
#include "vantor/corla/rux/RuxHelpers.hpp"
#include "vantor/corla/util/util.hpp"

namespace {

using vantor::corla::rux::detail::RuxCorla;
using vantor::corla::rux::rr::ReplyHeader;
using vantor::corla::rux::rr::RuxHeader;

using fuzz::fail;

// One interface's client engine with a call pending on it.
class Client {
 public:
  virtual ~Client() = default;
  // Sends a request and returns its sequence number; CorlaException when it is refused at once.
  virtual std::int32_t startCall() = 0;
  // Has the engine read what waits on its socket, as the poller does when the socket is readable.
  virtual void readReplies() = 0;
  // True once the pending call has ended (with a result or an exception).
  virtual bool callEnded() = 0;
};

template <class Intf, class TReq, class TRep>
class TypedClient final : public Client {
 public:
  TypedClient(const std::string& uri, const std::shared_ptr<RuxCorla>& corla,
              const std::shared_ptr<zmq::socket_t>& pipe)
      : engine_(
            std::make_shared<Engine>(uri, vantor::corla::qos::QoSList{}, vantor::corla::Corla::Properties{}, corla)),
        pipe_(pipe) {
    engine_->init();
    // From now on the engine reads its replies from the pipe; the server socket never answers.
    engine_->events(pipe_, vantor::corla::rux::detail::REGISTERED);
  }

  std::int32_t startCall() override {
    const std::int32_t sequence = sent_++;  // the engine numbers its requests from 0, refused ones too
    TReq request;
    result_ = engine_->sendRequest(request, nullptr);
    return sequence;
  }

  void readReplies() override { engine_->events(pipe_, vantor::corla::rux::detail::POLLER_READABLE); }

  bool callEnded() override {
    if (!result_.is_ready()) return false;
    try {
      (void)result_.get();
    } catch (const std::exception&) {
    }
    return true;
  }

 private:
  using Engine = vantor::corla::rux::detail::rr::detail::ClientAsyncImpl<Intf, TReq, TRep>;
  std::shared_ptr<Engine> engine_;
  std::shared_ptr<zmq::socket_t> pipe_;
  vantor::corla::future<TRep> result_;
  std::int32_t sent_ = 0;
};

struct Harness {
  Harness() : server(context, zmq::socket_type::router) {
    server.set(zmq::sockopt::linger, 0);
    server.bind("tcp://127.0.0.1:0");
    const std::string endpoint = server.get(zmq::sockopt::last_endpoint);
    const std::string authority = endpoint.substr(endpoint.find("://") + 3);
    engineEnd->bind("inproc://replies");
    sender.connect("inproc://replies");
#define FUZZ_CLIENT(name)                                                                                          \
  add<::kupolix::name##Async, ::generated::rux::kupolix::name##_Request, ::generated::rux::kupolix::name##_Reply>( \
      #name, authority);
    FUZZ_KUPOLIX_INTERFACES(FUZZ_CLIENT)
#undef FUZZ_CLIENT
  }

  template <class Intf, class TReq, class TRep>
  void add(const std::string& name, const std::string& authority) {
    const std::uint32_t topic = vantor::corla::util::topicNameHash("/" + name);
    byTopic[topic] = clients.size();
    frame0s.push_back(vantor::corla::rux::detail::createFrame0(topic));
    clients.push_back(
        std::make_unique<TypedClient<Intf, TReq, TRep>>("rux.rr://" + authority + "/" + name, corla, engineEnd));
  }

  // The requests and heartbeat answers the engines sent: dropped.
  void drainServer() {
    zmq::message_t frame;
    while (vantor::corla::rux::detail::receiveFrame(server, frame, zmq::recv_flags::dontwait)) {
    }
  }

  std::shared_ptr<RuxCorla> corla = std::make_shared<RuxCorla>();
  zmq::context_t context{1};
  zmq::socket_t server;
  std::shared_ptr<zmq::socket_t> engineEnd = std::make_shared<zmq::socket_t>(context, zmq::socket_type::pair);
  zmq::socket_t sender{context, zmq::socket_type::pair};
  std::vector<std::unique_ptr<Client>> clients;
  std::vector<std::string> frame0s;  // of each client's topic
  std::map<std::uint32_t, std::size_t> byTopic;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quietLogs();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Harness* harness = new Harness;  // never destroyed: the transport's threads run until exit
  fuzz::FramedInput input = fuzz::splitFrames(data, size);
  harness->drainServer();

  std::size_t chosen = (input.selector & 0x7F) % harness->clients.size();
  if (!input.frames.empty() && input.frames[0].size() >= 8) {
    const auto named = harness->byTopic.find(vantor::corla::rux::detail::getFrame0TopicId(input.frames[0]));
    if (named != harness->byTopic.end()) chosen = named->second;
  }
  Client& client = *harness->clients[chosen];
  std::int32_t sequence;
  try {
    sequence = client.startCall();
  } catch (const vantor::corla::CorlaException&) {
    return 0;  // refused at once ("send queue full"), as the caller is told
  }

  RuxHeader header;
  if (!(input.selector & 0x80) && input.frames.size() >= 2 && header.ParsePartialFromString(input.frames[1]) &&
      header.has_sequence_number()) {
    header.set_sequence_number(sequence);
    input.frames[1] = header.SerializeAsString();
  }
  if (!input.frames.empty()) {
    fuzz::sendFrames(harness->sender, input.frames);
    client.readReplies();
  }

  RuxHeader wellFormed;
  wellFormed.set_sequence_number(sequence);
  ReplyHeader failure;
  failure.set_completion_code(vantor::corla::rux::rr::UNHANDLED_EXCEPTION);
  failure.set_message("probe");
  fuzz::sendFrames(harness->sender,
                   {harness->frame0s[chosen], wellFormed.SerializeAsString(), failure.SerializeAsString()});
  client.readReplies();

  if (!client.callEnded()) fail("a well-formed reply did not end the pending call");
  if (vantor::corla::rux::detail::socketEvents(*harness->engineEnd) & ZMQ_POLLIN) fail("frames were left unread");
  return 0;
}
