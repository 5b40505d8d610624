// Writes the seed corpora of the fuzz targets from messages the project's own code makes:
//
//   make_fuzz_seeds <corpus directory>   (fuzz/corpus)
//
// rux: the kupolix entities filled member by member, samples as the publisher's sender writes
// them, every kupolix request as the generated clients send it and the reply a real server gives
// to each. DDS: the same entities' samples in both XCDR representations. OPC UA: values as the
// client's encoder writes them, and the bytes a real server (the node-opcua test server) sends to
// the client over a session that reads, writes and monitors. URIs: the forms the layer documents.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <zmq.hpp>

#include "FuzzInput.hpp"
#include "Kupolix.pb.h"
#include "KupolixStructs.hpp"
#include "NodeOpcUaServer.hpp"
#include "RawFrames.hpp"
#include "corla/dds/compat/Types.hpp"
#include "corla/rux/detail/ps/SampleHeader.hpp"
#include "corla/rux/detail/ps/SampleSender.hpp"
#include "kupolix/Kupolix.hpp"
#include "kupolix/dds/KupolixDdsEntities.hpp"
#include "kupolix/dds/KupolixDdsTopicDataTypes.hpp"
#include "kupolix/rux/KupolixRuxEntities.hpp"
#include "kupolix/rux/KupolixRuxPubSub.hpp"
#include "kupolix_calls.hpp"
#include "platform/opcua/BinaryCodec.hpp"
#include "rux.pb.h"
#include "vantor/corla/opcua/OpcUaClient.hpp"
#include "vantor/corla/opcua/UriHelper.hpp"
#include "vantor/corla/rux/RuxCorla.hpp"
#include "vantor/corla/rux/RuxHelpers.hpp"
#include "vantor/corla/rux/rr/RuxServer.hpp"
#include "vantor/corla/util/logging.hpp"
#include "vantor/corla/util/util.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// An existing file of the same name is replaced, so names must be unique within a directory.
// Binary mode keeps every byte as given.
void writeSeed(const fs::path& directory, const std::string& name, const std::string& bytes) {
  fs::create_directories(directory);
  std::ofstream(directory / name, std::ios::binary) << bytes;
}

// ---- rux entities and samples -------------------------------------------------------------------

template <class Impl>
std::string entityBytes() {
  std::string bytes;
  // A failed serialization throws, which main turns into exit status 1, so no seed is written from
  // a half-filled string.
  if (!kupolixtest::cannedEntity<Impl>()->toByteArray(bytes)) throw std::runtime_error("entity does not serialize");
  return bytes;
}

// The seed is the selector byte followed directly by the serialized entity. There are no frame
// lengths here, unlike sampleSeed, because the entity is the whole rest of the input.
template <class Impl>
void entitySeed(const fs::path& directory, std::uint8_t index, const std::string& name) {
  writeSeed(directory, name, std::string(1, static_cast<char>(index)) + entityBytes<Impl>());
}

// The three frames of a sample as the publisher's sender puts them on its socket.
template <class Impl>
void sampleSeed(const fs::path& directory, std::uint8_t index, const std::string& name) {
  using vantor::corla::rux::detail::ps::SampleSender;
  // The context is declared before both sockets so that it is destroyed after them: terminating a
  // ZeroMQ context waits until its sockets are closed.
  zmq::context_t context{1};
  zmq::socket_t receiver(context, zmq::socket_type::router);
  receiver.bind("inproc://samples");
  auto socket = std::make_unique<zmq::socket_t>(context, zmq::socket_type::dealer);
  socket->connect("inproc://samples");
  // One hash serves both frame 0 and the sample header, so the two agree on the topic.
  const std::uint32_t topic = vantor::corla::util::topicNameHash("/dome/fuzz");
  SampleSender sender(std::move(socket), vantor::corla::rux::detail::createFrame0(topic),
                      vantor::corla::util::getLogger("make_fuzz_seeds"));
  const auto entity = kupolixtest::cannedEntity<Impl>();
  // The header is built from constants, not from the clock, so a later run does not change it.
  const std::string header = vantor::corla::rux::detail::ps::serializeSampleHeader(
      1765940000.25, topic, 7, vantor::corla::rux::detail::ps::RuxTypeHash<typename Impl::Interface>::value);
  sender.send(
      header, [&](zmq::message_t& data) { return entity->toByteArray(data); }, std::chrono::steady_clock::now(),
      1000ms);
  // A router puts the sending peer's routing id in front of each message, so the three frames of a
  // sample arrive as four.
  auto frames = fuzz::receiveFrames(receiver, 5000ms);
  if (!frames || frames->size() != 4) throw std::runtime_error("no sample from the sender");
  frames->erase(frames->begin());  // the sender's routing id
  writeSeed(directory, name, fuzz::joinFrames(index, *frames));
}

// ---- rux requests and replies -------------------------------------------------------------------

// Every kupolix call as its generated asynchronous client sends it, and the reply a server that
// serves every interface gives to it.
void requestReplySeeds(const fs::path& requests, const fs::path& replies) {
  // One thread plays the network between real clients and a real server. The clients connect to
  // the scripted router, which captures each request; toServer passes it on to the server, and the
  // reply goes back through the router to the waiting client. Both sides of each exchange become
  // seeds on the way.
  zmq::context_t context{1};
  zmq::socket_t scripted(context, zmq::socket_type::router);
  // With no linger, closing the socket drops unsent messages, so leaving by an exception does not
  // hang in the context's destructor.
  scripted.set(zmq::sockopt::linger, 0);
  scripted.bind("tcp://127.0.0.1:0");
  const std::string endpoint = scripted.get(zmq::sockopt::last_endpoint);
  kupolixtest::KupolixClients clients(endpoint.substr(endpoint.find("://") + 3));

  auto corla = std::make_shared<vantor::corla::rux::detail::RuxCorla>();
  vantor::corla::rux::detail::rr::RuxServer server("rux.rr://127.0.0.1:0", corla);
  kupolixtest::serveKupolix(server, false);
  zmq::socket_t toServer(context, zmq::socket_type::dealer);
  toServer.set(zmq::sockopt::linger, 0);
  // The server was also given port 0, so its real address has to be asked for.
  toServer.connect(server.endpoint());

  const auto calls = kupolixtest::kupolixCalls();
  for (std::size_t i = 0; i < calls.size(); ++i) {
    // The call must be asynchronous: this same thread still has to capture the request and route
    // the reply before the result can be ready.
    auto result = calls[i].callAsync(clients);
    std::optional<fuzz::Frames> request;
    for (;;) {  // skip heartbeat answers: they have no sequence number
      request = fuzz::receiveFrames(scripted, 5000ms);
      if (!request) throw std::runtime_error("no request for " + calls[i].name);
      vantor::corla::rux::rr::RuxHeader header;
      // The four frames are the routing id and the three of the request, which puts the header at
      // index 2. Any other message is dropped, and the next one gets a fresh wait of five seconds.
      if (request->size() == 4 && header.ParseFromString((*request)[2]) && header.has_sequence_number()) break;
    }
    // The routing id names a connection of the scripted router and means nothing to the server, so
    // it is left out of the seed and of what is forwarded. It stays in request for the way back.
    const fuzz::Frames frames(request->begin() + 1, request->end());
    // The selector alternates between 0 and 1 from call to call: calls 0, 2 and 4 get 0, calls 1,
    // 3 and 5 get 1.
    writeSeed(requests, calls[i].name, fuzz::joinFrames(static_cast<std::uint8_t>(i & 1), frames));
    if (i == 0) {
      // The same request with a deadline (these clients have no reply time, so none of their
      // requests carries one): long passed, refused unexecuted, and far ahead, served. Field 1 of a
      // request is its header, and a second one merges into the first.
      for (const auto& [suffix, deadline] : {std::pair{"-deadline-passed", 1.0}, std::pair{"-deadline-ahead", 4.1e9}}) {
        vantor::corla::rux::rr::RequestHeader header;
        header.set_deadline(deadline);
        const std::string bytes = header.SerializeAsString();
        fuzz::Frames dated = frames;
        // 0x0a is the protobuf tag of field 1 with a length-delimited value: 1 << 3 | 2 = 10. The
        // length that follows is a varint, and one byte holds it only below 128, which a header
        // with nothing but a deadline stays under. The bytes go to the last frame, the request
        // itself.
        dated.back() += std::string(1, '\x0a') + static_cast<char>(bytes.size()) + bytes;
        writeSeed(requests, calls[i].name + suffix, fuzz::joinFrames(0, dated));
      }
    }

    // The undated frames are forwarded as captured; the two dated variants are only written as
    // seeds.
    fuzz::sendFrames(toServer, frames);
    const auto reply = fuzz::receiveFrames(toServer, 5000ms);
    if (!reply) throw std::runtime_error("no reply for " + calls[i].name);
    // Here the selector is the index of the call, not its parity as for the requests, so a reply
    // stays tied to the call it answers.
    writeSeed(replies, calls[i].name, fuzz::joinFrames(static_cast<std::uint8_t>(i), *reply));

    // A router takes the first frame of an outgoing message as the address and strips it, so the
    // client's saved id must lead for the reply to reach it.
    fuzz::Frames routed{(*request)[0]};
    routed.insert(routed.end(), reply->begin(), reply->end());
    fuzz::sendFrames(scripted, routed);
    // Waiting is possible only now that the reply has been routed. The comparison also proves that
    // the pair just written is a valid exchange, but a mismatch throws after both files are on
    // disk.
    if (result.get() != calls[i].expected) throw std::runtime_error("unexpected answer to " + calls[i].name);
  }
}

// ---- DDS samples -----------------------------------------------------------------------------

template <class DdsEntity, class RuxImpl>
void xcdrSeeds(const fs::path& directory, std::uint8_t index, const std::string& name) {
  namespace compat = vantor::corla::dds::compat;
  DdsEntity entity;
  // The DDS and rux classes share only the interface, so the assignment is made through it: the
  // cast selects the interface's operator, which accepts the rux entity as its source.
  static_cast<typename DdsEntity::Interface&>(entity) = *kupolixtest::cannedEntity<RuxImpl>();
  typename DdsEntity::PubSubType type;
  for (const auto& [representation, suffix] : {std::pair{compat::dds::XCDR_DATA_REPRESENTATION, "-xcdr1"},
                                               std::pair{compat::dds::XCDR2_DATA_REPRESENTATION, "-xcdr2"}}) {
    // The buffer is sized for the same representation that is then written, as the two encodings
    // can differ in length.
    compat::rtps::SerializedPayload_t payload(type.calculate_serialized_size(&entity.sample(), representation));
    if (!type.serialize(&entity.sample(), payload, representation))
      throw std::runtime_error(name + " does not serialize");
    // The DDS target takes the first byte modulo the number of structures and decodes the rest as
    // the payload. Only payload.length bytes are copied, the part that was really written.
    writeSeed(directory, name + suffix,
              std::string(1, static_cast<char>(index)) +
                  std::string(reinterpret_cast<const char*>(payload.data), payload.length));
  }
}

// ---- OPC UA --------------------------------------------------------------------------------------

namespace wire = vantor::corla::opcua::detail::wire;
using vantor::corla::opcua::detail::UaCpp;

// Starts the seed with the kind byte that decodeOne in the codec target switches on, then lets the
// encoder append the value after it. A kind must match what encode writes: 0 is a variant, 1 a
// data value, 2 a node id, 4 a qualified name, 5 a localized text and 10 a date with picoseconds.
template <class Encode>
void codecSeed(const fs::path& directory, const std::string& name, std::uint8_t kind, Encode encode) {
  std::string bytes(1, static_cast<char>(kind));
  wire::Encoder e(bytes);
  encode(e);
  writeSeed(directory, name, bytes);
}

void codecSeeds(const fs::path& directory) {
  // The value reaches open62541 as an untyped pointer, so the type index must describe exactly the
  // C++ type passed; this is why the callers cast to UA_Int32 and UA_Boolean. The returned
  // temporary lives to the end of the full expression, long enough for the encoder to read it.
  const auto scalar = [](auto value, int type) {
    UaCpp<UA_Variant> v;
    UA_Variant_setScalarCopy(v.get(), &value, &UA_TYPES[type]);
    return v;
  };
  codecSeed(directory, "variant-double", 0, [&](wire::Encoder& e) { e.variant(*scalar(2.5, UA_TYPES_DOUBLE).get()); });
  codecSeed(directory, "variant-int32", 0,
            [&](wire::Encoder& e) { e.variant(*scalar(UA_Int32(-7), UA_TYPES_INT32).get()); });
  codecSeed(directory, "variant-boolean", 0,
            [&](wire::Encoder& e) { e.variant(*scalar(UA_Boolean(true), UA_TYPES_BOOLEAN).get()); });
  codecSeed(directory, "variant-string", 0, [&](wire::Encoder& e) {
    UaCpp<UA_String> text;
    *text.get() = UA_String_fromChars("open");
    // The string structure passed by value still points to the buffer of text.
    // UA_Variant_setScalarCopy then gives the variant a buffer of its own, so the two can be
    // released separately.
    e.variant(*scalar(*text.get(), UA_TYPES_STRING).get());
  });
  codecSeed(directory, "variant-array", 0, [&](wire::Encoder& e) {
    const double values[] = {1.0, -2.0, 3.5};
    UaCpp<UA_Variant> v;
    UA_Variant_setArrayCopy(v.get(), values, 3, &UA_TYPES[UA_TYPES_DOUBLE]);
    e.variant(*v.get());
  });
  codecSeed(directory, "datavalue", 1, [&](wire::Encoder& e) {
    UaCpp<UA_DataValue> dv;
    const UA_UInt16 value = 4;
    UA_Variant_setScalarCopy(&dv.get()->value, &value, &UA_TYPES[UA_TYPES_UINT16]);
    // Each optional field of a data value counts as present only with its has flag, so value and
    // flag are set in pairs.
    dv.get()->hasValue = true;
    dv.get()->status = 0x80000000u;
    dv.get()->hasStatus = true;
    dv.get()->sourceTimestamp = 133472736000000000LL;
    dv.get()->hasSourceTimestamp = true;
    dv.get()->sourcePicoseconds = 25;
    dv.get()->hasSourcePicoseconds = true;
    // UA_DateTime counts steps of 100 ns, so this is 10,000,000 steps, one second, after the
    // source timestamp.
    dv.get()->serverTimestamp = 133472736010000000LL;
    dv.get()->hasServerTimestamp = true;
    e.dataValue(*dv.get());
  });
  // The texts cover the four identifier types. Among the numeric ones, 2259 fits the 16 bits of
  // the standard's four-byte form, while 70000 is above 65535 and needs the full numeric form.
  for (const auto& [name, text] :
       {std::pair{"nodeid-numeric", "i=2259"}, std::pair{"nodeid-large", "ns=3;i=70000"},
        std::pair{"nodeid-string", "ns=1;s=Cp.status"},
        std::pair{"nodeid-guid", "g=72962b91-fa75-4ae6-8d28-b404dc7daf63"}, std::pair{"nodeid-bytes", "ns=2;b=AQID"}}) {
    const auto id = vantor::corla::opcua::detail::parseNodeId(text);
    codecSeed(directory, name, 2, [&](wire::Encoder& e) { e.nodeId(*id.get()); });
  }
  codecSeed(directory, "qualifiedname", 4, [&](wire::Encoder& e) {
    UaCpp<UA_QualifiedName> q;
    q.get()->namespaceIndex = 1;
    q.get()->name = UA_String_fromChars("Door");
    e.qualifiedName(*q.get());
  });
  codecSeed(directory, "localizedtext", 5, [&](wire::Encoder& e) {
    UaCpp<UA_LocalizedText> t;
    t.get()->locale = UA_String_fromChars("en");
    t.get()->text = UA_String_fromChars("Dome");
    e.localizedText(*t.get());
  });
  codecSeed(directory, "datetime", 10, [&](wire::Encoder& e) {
    e.dateTime(133472736000000000LL);
    // The target's default case reads a date and then a 16-bit picosecond count; without these two
    // bytes the input would end too early.
    e.uint16(9999);
  });
}

// A relay between the client and the server that records what the server sends.
class RecordingRelay {
 public:
  // Port 0 in the zeroed address makes the system choose, and getsockname reads the choice back.
  // The thread starts last because run() uses listener_. A client may connect as soon as the
  // constructor returns: the listen backlog holds it until the thread accepts.
  explicit RecordingRelay(int serverPort) : serverPort_(serverPort) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_, 1) != 0) {
      throw std::runtime_error("relay cannot listen");
    }
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { run(); });
  }
  // Destroying a std::thread that is still joinable ends the program, so the destructor joins
  // through stop() even when an exception skipped the explicit call.
  ~RecordingRelay() { stop(); }
  int port() const { return port_; }

  // Ends the relay; what the server sent.
  std::string stop() {
    // The order matters: the flag ends the loops in run(), the join waits for that, and only then
    // is the listener closed and fromServer_ read, which needs no lock once the thread is gone. A
    // second call, such as the destructor's, finds nothing left to join or close.
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
    if (listener_ >= 0) ::close(listener_);
    listener_ = -1;
    return fromServer_;
  }

 private:
  void run() {
    pollfd accepting{listener_, POLLIN, 0};
    // Polling in slices of 100 ms lets stop() end a relay to which nobody ever connected; a
    // blocking accept would hold up the join.
    while (!stopping_ && ::poll(&accepting, 1, 100) <= 0) {
    }
    if (stopping_) return;
    const int client = ::accept(listener_, nullptr, nullptr);
    const int server = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(serverPort_));
    if (::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
      throw std::runtime_error("relay cannot connect");
    char buffer[65536];
    while (!stopping_) {
      pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
      // A time-out or an interrupted wait leads back to the check of stopping_, so an idle session
      // also ends within about 100 ms of stop().
      if (::poll(fds, 2, 100) <= 0) continue;
      // Any event counts, not just POLLIN: after a hang-up or an error, read returns 0 or less and
      // ends the relay.
      if (fds[0].revents) {
        const ssize_t n = ::read(client, buffer, sizeof buffer);
        if (n <= 0) break;
        if (::write(server, buffer, n) != n) break;
      }
      if (fds[1].revents) {
        const ssize_t n = ::read(server, buffer, sizeof buffer);
        if (n <= 0) break;
        // Recorded before it is passed on, so the record never lacks bytes the client has already
        // seen. The other direction is not kept.
        fromServer_.append(buffer, n);
        if (::write(client, buffer, n) != n) break;
      }
    }
    ::close(client);
    ::close(server);
  }

  int serverPort_;
  int listener_ = -1;
  int port_ = 0;
  // Set by the thread that calls stop() and read by the relay's thread, hence atomic.
  std::atomic<bool> stopping_{false};
  std::string fromServer_;
  std::thread thread_;
};

void sessionSeeds(const fs::path& directory) {
  using vantor::corla::opcua::detail::OpcUaClient;
  opcua_test::NodeOpcUaServer server;
  RecordingRelay relay(server.port());
  {
    // The inner scope destroys the client while the relay still runs, so what the server sends
    // during the closing can still be recorded.
    OpcUaClient client("opc.tcp://127.0.0.1:" + std::to_string(relay.port()) + "/test");
    // A function and not a value: each request gets five seconds from its own start.
    const auto deadline = [] { return std::chrono::steady_clock::now() + 5s; };
    std::vector<vantor::corla::opcua::detail::NodeIdPtr> ids;
    for (const char* name : {"ns=1;s=Double", "ns=1;s=String", "ns=1;s=Boolean", "ns=1;s=Int32", "i=2259"}) {
      ids.push_back(std::make_shared<UaCpp<UA_NodeId>>(vantor::corla::opcua::detail::parseNodeId(name)));
    }
    const auto reads = client.makeReadValueIds(ids);
    // Waiting for each result before the next request keeps the operations of the session in this
    // order.
    client.readValuesAsync(reads.data(), reads.size(), deadline()).get();

    UaCpp<UA_WriteValue> written;
    // A deep copy, so that written and ids[0] each own their node id. Index 0 is the Double node,
    // which matches the type of the value written below.
    UA_NodeId_copy(ids[0]->get(), &written.get()->nodeId);
    written.get()->attributeId = 13;  // Value
    const double value = 3.25;
    UA_Variant_setScalarCopy(&written.get()->value.value, &value, &UA_TYPES[UA_TYPES_DOUBLE]);
    written.get()->value.hasValue = true;
    client.writeValuesAsync(written.get(), 1, deadline()).get();

    // Declared before handle and so destroyed after it, since the callback refers to it; atomic
    // because the callback may run on another thread.
    std::atomic<int> changes{0};
    auto handle = client.monitor(*ids[0]->get(), 50, [&](const UA_DataValue&) { ++changes; });
    // Waits for the first notification, at most 100 times 50 ms, five seconds, and then goes on
    // either way.
    for (int i = 0; i < 100 && changes < 1; ++i) std::this_thread::sleep_for(50ms);
    client.readValuesAsync(reads.data(), reads.size(), deadline()).get();
  }
  const std::string stream = relay.stop();
  // The whole session, and each message alone.
  writeSeed(directory, "session", stream);
  std::size_t at = 0;
  for (int n = 0; at + 8 <= stream.size(); ++n) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(stream.data() + at);
    // Bytes 4 to 7 of a message header hold its size, little-endian and with the 8 header bytes
    // included: 1c 00 00 00 means 28, so the next message starts 28 bytes on. The last byte is
    // widened before the shift, which could otherwise reach the sign bit of an int.
    const std::size_t size = p[4] | p[5] << 8 | p[6] << 16 | static_cast<std::size_t>(p[7]) << 24;
    // A size below 8 cannot be valid, and 0 would keep the loop in place for ever. A message cut
    // off at the end of the stream gets no file of its own but remains in the session seed.
    if (size < 8 || at + size > stream.size()) break;
    // The first three bytes are the message type in ASCII, so an Acknowledge at the start gives
    // "message-0-ACK".
    writeSeed(directory, "message-" + std::to_string(n) + "-" + stream.substr(at, 3), stream.substr(at, size));
    at += size;
  }
}

void uriSeeds(const fs::path& directory) {
  int n = 0;
  for (const char* uri :
       {"rux.ps://127.0.0.1:5555/dome/AzrotSv", "rux.rr://127.0.0.1:41234/AzrotCmds", "rux.ps:///dome/CpSv",
        "dds.ps://0/dome/AzrotSv", "dds.ps://232/a_b/c1", "dds.ps://7",
        "opc.ps://127.0.0.1:4840/dome?ns=1;s=Cp.status&ns=1;s=Cp.temperature",
        "opc.ps://[::1]:4840/x?i=2259&ns=2;g=72962b91-fa75-4ae6-8d28-b404dc7daf63&ns=3;b=AQID&s=a%26b",
        "opc.tcp://127.0.0.1:4840/test", "ns=1;s=Cp.status"}) {
    // The first byte picks the parser: every parser gets every form.
    for (int parser = 0; parser < 6; ++parser) {
      // The parser number is written as a raw byte from 0 to 5, not as a digit. Ten forms times
      // six parsers give 60 files, named by form and then by parser.
      writeSeed(directory, "uri-" + std::to_string(n) + "-" + std::to_string(parser),
                std::string(1, static_cast<char>(parser)) + uri);
    }
    ++n;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: make_fuzz_seeds <corpus directory>\n";
    return 2;
  }
  const fs::path root = argv[1];
  // Comes before the seeds because the sender, clients and server below use the layer's loggers.
  vantor::corla::util::initLogging();
  try {
    std::uint8_t index = 0;
// The three seeds of a structure share one index, its position in FUZZ_KUPOLIX_STRUCTS:
// GuideStarStruct is 0, WsSv is 19. The DDS target builds its decoder table from the same list, so
// a change of order there makes the existing seeds select other types until they are written
// again.
#define FUZZ_SEEDS(name)                                                                                          \
  entitySeed<kupolix::rux::name##Impl>(root / "rux_entity_fuzzer", index, #name);                                 \
  sampleSeed<kupolix::rux::name##Impl>(root / "rux_subscriber_fuzzer", index, #name);                             \
  xcdrSeeds<generated::ddsimpl::kupolix::name, kupolix::rux::name##Impl>(root / "dds_xcdr_fuzzer", index, #name); \
  ++index;
    FUZZ_KUPOLIX_STRUCTS(FUZZ_SEEDS)
#undef FUZZ_SEEDS
    requestReplySeeds(root / "rux_server_fuzzer", root / "rux_client_fuzzer");
    codecSeeds(root / "opcua_codec_fuzzer");
    sessionSeeds(root / "opcua_messages_fuzzer");
    uriSeeds(root / "uri_fuzzer");
  } catch (const std::exception& e) {
    // The first failure ends the run; seeds written before it stay on disk.
    std::cerr << "make_fuzz_seeds: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
