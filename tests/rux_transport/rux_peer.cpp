// The peer process of the rux transport tests. It prints "READY <authority>" once it serves, and
// runs until its stdin closes.
//
//   rux_peer serve <maxMessageSize> [port]  a RuxServer on 127.0.0.1 (an ephemeral port unless
//                                           given) with the echo service "Echo", registered
//                                           through libcorla-rux-ruxtest by name
//   rux_peer publish <topic>:<size>...      publishes on 127.0.0.1, every few milliseconds, one
//                                           message per topic: [frame 0, RuxHeader, payload of
//                                           <size> bytes starting with "<topic>#<sequence>"]
//   rux_peer subscribe <authority> <topic> <heartbeat interval ms> <heartbeat timeout ms> <ms per sample>
//                                           subscribes to <topic> there with those heartbeat
//                                           options, taking the given time over each sample as a
//                                           slow application would; prints "READY <authority>"
//                                           once registered

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "recorder.hpp"
#include "ruxtest.hpp"
#include "vantor/corla/rux/RuxCorla.hpp"
#include "vantor/corla/rux/rr/RuxServer.hpp"
#include "vantor/corla/util/util.hpp"

using namespace vantor::corla::rux::detail;

namespace {

// True once stdin has closed; waits at most `timeout` for that.
bool stdinClosed(int timeoutMs) {
  pollfd item{STDIN_FILENO, POLLIN, 0};
  if (::poll(&item, 1, timeoutMs) <= 0) return false;
  char chunk[64];
  return ::read(STDIN_FILENO, chunk, sizeof chunk) <= 0;
}

void ready(const std::string& value) { std::cout << "READY " << value << std::endl; }

int serve(long long maxMessageSize, const std::string& port) {
  auto corla = std::make_shared<RuxCorla>();
  rr::RuxServer server("rux.rr://127.0.0.1:" + port, corla, {maxMessageSize});
  server.registerService("ruxtest", "ruxtest_Echo", std::make_shared<ruxtest::EchoImpl>(), "Echo");
  ready(server.authority());
  while (!stdinClosed(-1)) {
  }
  return 0;
}

struct Topic {
  std::string frame0;
  std::uint32_t hash;
  std::string name;
  std::size_t size;
};

int publish(const std::vector<std::string>& specs) {
  std::vector<Topic> topics;
  for (const auto& spec : specs) {
    const auto colon = spec.rfind(':');
    const std::string name = spec.substr(0, colon);
    const auto hash = vantor::corla::util::topicNameHash(name);
    topics.push_back({createFrame0(hash), hash, name, std::stoul(spec.substr(colon + 1))});
  }
  auto corla = std::make_shared<RuxCorla>();
  auto publisher = std::make_shared<ruxtest::Recorder>();
  auto dealer = corla->createDealer();
  const std::string endpoint = "tcp://127.0.0.1:0";
  corla->registerPublisher(endpoint, getSocketIdentity(*dealer), publisher, {});
  if (!publisher->waitForEvent(REGISTERED)) return 1;
  ready(corla->boundEndpoint(endpoint).substr(6));
  for (std::int32_t sequence = 0; !stdinClosed(5); ++sequence) {
    for (const auto& topic : topics) {
      vantor::corla::rux::rr::RuxHeader header;
      header.set_source_timestamp(vantor::corla::util::currentTimeMillis() / 1000.0);
      header.set_topic_id_hash(topic.hash);
      header.set_sequence_number(sequence);
      std::string payload = topic.name + "#" + std::to_string(sequence);
      payload.resize(std::max(payload.size(), topic.size), '.');
      const auto more = zmq::send_flags::dontwait | zmq::send_flags::sndmore;
      if (dealer->send(zmq::buffer(topic.frame0), more)) {
        (void)dealer->send(zmq::buffer(header.SerializePartialAsString()), more);
        (void)dealer->send(zmq::buffer(payload), zmq::send_flags::dontwait);
      }
    }
  }
  corla->unregisterPublisher(endpoint, getSocketIdentity(*dealer), {});
  return 0;
}

int subscribe(const std::string& authority, const std::string& topic, int heartbeatMs, int timeoutMs, int perSampleMs) {
  RuxCorla::Options options;
  options.heartbeatIntervalMs = heartbeatMs;
  options.heartbeatTimeoutMs = timeoutMs;
  auto corla = std::make_shared<RuxCorla>(options);
  auto subscriber =
      std::make_shared<ruxtest::Recorder>([perSampleMs](std::shared_ptr<zmq::socket_t>&, RuxCorlaEvent event) {
        if (event == POLLER_READABLE) std::this_thread::sleep_for(std::chrono::milliseconds(perSampleMs));
      });
  corla->registerSubscriber("rux.ps://" + authority + topic, createFrame0(vantor::corla::util::topicNameHash(topic)),
                            subscriber);
  if (!subscriber->waitForEvent(REGISTERED)) return 1;
  ready(authority);
  while (!stdinClosed(-1)) {
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  if ((arguments.size() == 2 || arguments.size() == 3) && arguments[0] == "serve") {
    return serve(std::stoll(arguments[1]), arguments.size() == 3 ? arguments[2] : "0");
  }
  if (arguments.size() >= 2 && arguments[0] == "publish") return publish({arguments.begin() + 1, arguments.end()});
  if (arguments.size() == 6 && arguments[0] == "subscribe") {
    return subscribe(arguments[1], arguments[2], std::stoi(arguments[3]), std::stoi(arguments[4]),
                     std::stoi(arguments[5]));
  }
  std::cerr << "usage: rux_peer serve <maxMessageSize> [port] | publish <topic>:<size>... | subscribe <authority> "
               "<topic> <heartbeat ms> <timeout ms> <ms per sample>\n";
  return 2;
}
