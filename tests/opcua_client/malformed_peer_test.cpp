// A peer on a real socket that answers the client's Hello with malformed or hostile bytes: the
// client refuses them, keeps its pending request until the request's deadline, and tries again.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include "../opcua_binding/LogCapture.hpp"
#include "vantor/corla/opcua/OpcUaClient.hpp"

using namespace vantor::corla::opcua::detail;
using namespace std::chrono_literals;
namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

std::string octets(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out.push_back(static_cast<char>(v));
  return out;
}

// A chunk of a message in parts: "MSG", 'C', its size; channel 1, token 1, sequence number, request.
std::string partOfMessage(std::uint32_t requestId, std::size_t bodySize) {
  std::string chunk = "MSGC" + std::string(4, '\0') + octets({1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}) +
                      std::string(4, '\0') + std::string(bodySize, 'p');
  for (int i = 0; i < 4; ++i) {
    chunk[4 + i] = static_cast<char>((chunk.size() >> (8 * i)) & 0xFF);
    chunk[20 + i] = static_cast<char>((requestId >> (8 * i)) & 0xFF);
  }
  return chunk;
}

const std::string kAcknowledge = "ACKF" + octets({28, 0, 0, 0}) + octets({0, 0, 0, 0}) + octets({0, 0, 1, 0}) +
                                 octets({0, 0, 1, 0}) + octets({0, 0, 0, 1}) + octets({0, 0, 0, 0});

// Answers every connection's Hello with `answer`, then waits for the client to close it.
class HostilePeer {
 public:
  explicit HostilePeer(std::string answer)
      : answer_(std::move(answer)), acceptor_(io_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
    thread_ = std::thread([this] { serve(); });
  }
  ~HostilePeer() {
    stopping_ = true;
    boost::system::error_code ignored;
    tcp::socket wake(io_);
    wake.connect(acceptor_.local_endpoint(), ignored);
    thread_.join();
  }
  std::string endpoint() const {
    return "opc.tcp://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()) + "/x";
  }
  int hellos() const { return hellos_.load(); }

 private:
  void serve() {
    for (;;) {
      tcp::socket peer(io_);
      boost::system::error_code ec;
      acceptor_.accept(peer, ec);
      if (ec || stopping_) return;
      char header[8];
      if (asio::read(peer, asio::buffer(header), ec) != 8 || std::string(header, 3) != "HEL") continue;
      const std::size_t size = static_cast<unsigned char>(header[4]) | static_cast<unsigned char>(header[5]) << 8;
      std::string rest(size - 8, '\0');
      asio::read(peer, asio::buffer(rest), ec);
      ++hellos_;
      asio::write(peer, asio::buffer(answer_), ec);
      // Held until the client drops it: closing with the client's requests unread would reset the
      // connection and lose what the client has not read yet.
      char sink[4096];
      while (!ec && peer.read_some(asio::buffer(sink), ec) > 0) {
      }
    }
  }

  std::string answer_;
  asio::io_context io_;
  tcp::acceptor acceptor_;
  std::atomic<bool> stopping_{false};
  std::atomic<int> hellos_{0};
  std::thread thread_;
};

}  // namespace

TEST(MalformedPeer, ClientRefusesHostileAnswersAndTriesAgain) {
  const struct {
    const char* name;
    std::string answer;
  } cases[] = {
      {"garbage instead of Acknowledge", "GARBAGE!GARBAGE!GARBAGE!"},
      {"chunk size of four gigabytes", "ACKF" + octets({0xff, 0xff, 0xff, 0xff}) + std::string(64, 'x')},
      {"chunk size below its header", "ACKF" + octets({4, 0, 0, 0})},
      {"Acknowledge with 100-byte buffers",
       "ACKF" + octets({28, 0, 0, 0, 0, 0, 0, 0, 100, 0, 0, 0, 100, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})},
      {"Acknowledge cut short", "ACKF" + octets({12, 0, 0, 0, 0, 0, 0, 0})},
      {"Error with a reason longer than the message",
       "ERRF" + octets({20, 0, 0, 0, 0, 0, 0x83, 0x80, 0xff, 0xff, 0, 0}) + "abcd"},
      {"Acknowledge, then a truncated channel answer",
       kAcknowledge + "OPNF" + octets({30, 0, 0, 0, 1, 0, 0, 0, 0xff, 0xff, 0xff, 0x7f}) + std::string(18, 'z')},
      {"Acknowledge, then a second Acknowledge", kAcknowledge + kAcknowledge},
      {"nothing at all", ""},
  };
  for (const auto& c : cases) {
    HostilePeer peer(c.answer);
    OpcUaClientOptions options;
    options.connectTimeout = 300ms;
    options.reconnectMinDelay = 20ms;
    options.reconnectMaxDelay = 50ms;
    OpcUaClient client(peer.endpoint(), options);
    UA_ReadValueId id;
    UA_ReadValueId_init(&id);
    id.nodeId = UA_NODEID_NUMERIC(0, 2259);
    id.attributeId = UA_ATTRIBUTEID_VALUE;
    const auto start = std::chrono::steady_clock::now();
    auto f = client.readValuesAsync(&id, 1, start + 1s);
    ASSERT_EQ(f.wait_for(boost::chrono::seconds(5)), boost::future_status::ready) << c.name;
    EXPECT_STREQ(UA_StatusCode_name(f.get()->responseHeader.serviceResult), "BadTimeout") << c.name;
    EXPECT_GE(std::chrono::steady_clock::now() - start, 1s) << c.name;
    EXPECT_GE(peer.hellos(), 2) << c.name << ": the client did not try again";
    EXPECT_FALSE(client.isConnected()) << c.name;
  }
}

TEST(MalformedPeer, InterleavedMessagesHoldABoundedTotal) {
  // Sixteen unfinished messages of 2.1 MB each: every one within the message size limit, but
  // together over what the client holds for messages in assembly.
  std::string answer = kAcknowledge;
  for (int chunk = 0; chunk < 33; ++chunk) {
    for (std::uint32_t request = 1; request <= 16; ++request) answer += partOfMessage(request, 65536 - 24);
  }
  HostilePeer peer(answer);
  opcua_binding_test::LogCapture log;
  OpcUaClientOptions options;
  options.connectTimeout = 60s;  // the refusal, not the handshake's time-out, ends the connection
  options.reconnectMinDelay = 1000ms;
  OpcUaClient client(peer.endpoint(), options);
  EXPECT_TRUE(
      log.waitFor(log4cplus::WARN_LOG_LEVEL,
                  "OPC UA connection to " + peer.endpoint() +
                      " failed: malformed message from the server: unfinished messages over 33554432 bytes in all",
                  50s));
}
