// The frames a rux subscriber reads from its socket: a message of any frames, as a publisher or
// anyone else on the topic's address may send it, read by the subscriber's SampleReader for the
// structure the selector byte names (bit 7: type hash check off), and the data of a sample parsed
// into that structure's entity and read member by member, as the subscriber does before it delivers.
// A message is read whole whatever it holds: nothing of it may be left for the next read.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <string>

#include <zmq.hpp>

#include "FuzzInput.hpp"
#include "KupolixStructs.hpp"
#include "Quiet.hpp"
#include "corla/rux/detail/ps/SampleReader.hpp"
#include "kupolix/rux/KupolixRuxEntities.hpp"
#include "kupolix/rux/KupolixRuxPubSub.hpp"
#include "vantor/corla/rux/RuxHelpers.hpp"
#include "vantor/corla/util/util.hpp"

namespace {

using vantor::corla::rux::detail::ps::RuxTypeHash;
using vantor::corla::rux::detail::ps::SampleReader;
using vantor::corla::rux::detail::ps::SampleSink;

// The subscriber's end and the sender's end of an in-process pipe.
struct Pipe {
  zmq::context_t context{1};
  zmq::socket_t subscriber{context, zmq::socket_type::pair};
  zmq::socket_t sender{context, zmq::socket_type::pair};
  Pipe() {
    subscriber.bind("inproc://frames");
    sender.connect("inproc://frames");
  }
};

// Through the transport's helpers, which retry when libFuzzer's time-out alarm interrupts a call.
bool readable(zmq::socket_t& socket) { return (vantor::corla::rux::detail::socketEvents(socket) & ZMQ_POLLIN) != 0; }

// What the subscriber does with the data of a sample: parse it into an entity, then use it.
template <class Impl>
class ParsingSink final : public SampleSink {
 public:
  bool accepting() const override { return true; }
  bool take(const zmq::message_t& data, double) override {
    Impl entity;
    if (!entity.fromByteArray(data.data(), data.size())) return false;
    (void)entity.clone();
    return true;
  }
};

template <class Impl>
void receive(Pipe& pipe, bool typeHashCheckOff) {
  using Interface = typename Impl::Interface;
  // The topic of the seeds: "/dome/<structure>".
  static const std::string topicFrame =
      vantor::corla::rux::detail::createFrame0(vantor::corla::util::topicNameHash("/dome/fuzz"));
  SampleReader reader(topicFrame, RuxTypeHash<Interface>::value, typeHashCheckOff, "RuxSubscriber socket", true,
                      log4cplus::Logger::getRoot());
  ParsingSink<Impl> sink;
  do {
    reader.readBatch(pipe.subscriber, sink);
  } while (readable(pipe.subscriber));
  if (readable(pipe.subscriber)) std::abort();  // frames of a message were left behind
}

using Receiver = void (*)(Pipe&, bool);
#define FUZZ_RECEIVER(name) &receive<kupolix::rux::name##Impl>,
constexpr Receiver kReceivers[] = {FUZZ_KUPOLIX_STRUCTS(FUZZ_RECEIVER)};
#undef FUZZ_RECEIVER

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quietLogs();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Pipe pipe;
  const fuzz::FramedInput input = fuzz::splitFrames(data, size);
  for (std::size_t i = 0; i < input.frames.size(); ++i) {
    const bool more = i + 1 < input.frames.size();
    vantor::corla::rux::detail::sendFrame(pipe.sender, zmq::buffer(input.frames[i]),
                                          more ? zmq::send_flags::sndmore : zmq::send_flags::none);
  }
  kReceivers[(input.selector & 0x7F) % std::size(kReceivers)](pipe, (input.selector & 0x80) != 0);
  return 0;
}
