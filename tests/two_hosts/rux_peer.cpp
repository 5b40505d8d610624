// One host of the rux two-host test, started inside a network namespace whose only address is its
// own (loopback is down):
//
//   two_host_rux_peer serve <address>
//       the rrtest Probe service on rux.rr://<address>:0 and a publisher of kupolix::AzrotSv on
//       rux.ps://<address>:0/AzrotSv that publishes a rising counter every 20 ms; prints
//       "READY <request/reply authority> <publish/subscribe authority>" and runs until stdin closes
//   two_host_rux_peer call <request/reply authority> <publish/subscribe authority>
//       makes 20 Echo calls and takes 20 records with rising counters through the corla layer
//
//   two_host_rux_peer serve-traced <address>
//       the rrtest Probe service on rux.rr://<address>:0, printing "ECHO <text> <µs>" for every Echo
//       it executes, with the time (µs since the Unix epoch: the hosts share one clock); prints
//       "READY <authority>" and runs until stdin closes
//   two_host_rux_peer call-every <authority> <interval ms> <reply time ms>
//       calls Echo("<n>") every interval until SIGTERM, then waits for the calls still pending;
//       prints "OUTCOME <n> <sent µs> <done µs> <outcome>" for every call as its outcome comes
//
// The caller exits 0 when everything came right, 1 when time ran out, 2 on a wrong answer, 3 on a
// failure or bad arguments.

#include <poll.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <deque>
#include <iostream>
#include <set>
#include <string>
#include <thread>

#include "kupolix/AzrotSv.hpp"
#include "outcome.hpp"
#include "probe_service.hpp"
#include "vantor/corla/TevraFactory.hpp"
#include "vantor/corla/qos/QoS.hpp"
#include "vantor/corla/rux/RuxCorla.hpp"
#include "vantor/corla/rux/rr/RuxServer.hpp"

namespace {

using namespace std::chrono_literals;
using vantor::corla::TevraFactory;
using Clock = std::chrono::steady_clock;

constexpr int kRounds = 20;
constexpr auto kTimeLimit = 45s;

std::string authorityOf(const std::string& endpoint) { return endpoint.substr(endpoint.find("//") + 2); }

// Every required member set: the publisher refuses a record without them.
void fill(kupolix::AzrotSv& sv) {
  sv.getCommon()->setTimestamp(1.7e9);
  sv.getCommon()->setQuality(true);
  sv.getCommon()->setDisplay_value("two hosts");
  sv.setState("TRACKING");
  sv.setArm_status("armed");
  sv.setArm_remote(true);
  sv.setSeal_remote(false);
  sv.setSeal_status("inflated");
  sv.setSeal_inflated(true);
  sv.setSeal_deflated(false);
  sv.setInflating(false);
  sv.setDeflating(false);
  sv.setArm_degraded(false);
  sv.setMoving(true);
  sv.setPosition_name("track");
  sv.setActual_position_rad(1.0);
  sv.setTarget_position_rad(1.5);
  sv.setIn_position(false);
  sv.setParked(false);
  sv.setTracking(true);
  sv.setParking(false);
  sv.setFast_cmd_active(false);
}

int serve(const std::string& address) {
  auto transport = std::dynamic_pointer_cast<vantor::corla::rux::detail::RuxCorla>(
      TevraFactory().getCorla("rux.rr://" + address + ":0/Probe"));
  vantor::corla::rux::detail::rr::RuxServer server("rux.rr://" + address + ":0", transport);
  server.registerService("rrtest", "rrtest_Probe", std::make_shared<rrtest::testing::SyncProbe>(), "Probe");
  TevraFactory factory;
  auto publisher = factory.getPublisher<kupolix::AzrotSv>("rux.ps://" + address + ":0/AzrotSv");
  const std::string published = authorityOf(transport->boundEndpoint("tcp://" + address + ":0"));
  std::cout << "READY " << server.authority() << " " << published << std::endl;

  auto record = publisher->createDataEntity();
  fill(*record);
  for (int counter = 1;; ++counter) {
    record->setFollowing_error_rad(counter);
    publisher->publish(*record, 1s);
    pollfd input{STDIN_FILENO, POLLIN, 0};
    if (::poll(&input, 1, 20) > 0) {
      char chunk[64];
      if (::read(STDIN_FILENO, chunk, sizeof chunk) <= 0) return 0;
    }
  }
}

long long epochMicros() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Says when it executes each Echo, for the test that checks that no failed call ever is afterwards.
class TracedProbe : public rrtest::testing::SyncProbe {
 public:
  std::string Echo(const std::string& text) override {
    std::cout << "ECHO " << text << " " << epochMicros() << std::endl;
    return SyncProbe::Echo(text);
  }
};

int serveTraced(const std::string& address) {
  auto transport = std::dynamic_pointer_cast<vantor::corla::rux::detail::RuxCorla>(
      TevraFactory().getCorla("rux.rr://" + address + ":0/Probe"));
  vantor::corla::rux::detail::rr::RuxServer server("rux.rr://" + address + ":0", transport);
  server.registerService("rrtest", "rrtest_Probe", std::make_shared<TracedProbe>(), "Probe");
  std::cout << "READY " << server.authority() << std::endl;
  char chunk[64];
  while (::read(STDIN_FILENO, chunk, sizeof chunk) > 0) {
  }
  return 0;
}

std::atomic<bool> stopCalling{false};

int callEvery(const std::string& authority, int intervalMs, int replyTimeMs) {
  std::signal(SIGTERM, [](int) { stopCalling = true; });
  vantor::corla::qos::QoSList qos{
      std::make_shared<vantor::corla::qos::ReplyTime>(std::chrono::milliseconds(replyTimeMs))};
  auto client = TevraFactory().getClient<rrtest::ProbeAsync>("rux.rr://" + authority + "/Probe", qos);
  struct Call {
    int number;
    long long sent;
    vantor::corla::future<std::string> result;
  };
  std::deque<Call> pending;
  // Outcomes are looked for every 2 ms, so the time printed follows the failure closely.
  const auto report = [&pending] {
    for (auto call = pending.begin(); call != pending.end();) {
      if (!call->result.is_ready()) {
        ++call;
        continue;
      }
      const std::string text = rrtest::testing::outcome(call->result);
      std::cout << "OUTCOME " << call->number << " " << call->sent << " " << epochMicros() << " " << text << std::endl;
      call = pending.erase(call);
    }
  };
  auto next = Clock::now();
  for (int number = 0; !stopCalling; ++number) {
    const long long sent = epochMicros();
    try {
      pending.push_back({number, sent, client->Echo(std::to_string(number))});
    } catch (const std::exception& e) {
      std::cout << "OUTCOME " << number << " " << sent << " " << epochMicros() << " refused:" << e.what() << std::endl;
    }
    for (next += std::chrono::milliseconds(intervalMs); Clock::now() < next && !stopCalling;) {
      report();
      std::this_thread::sleep_for(2ms);
    }
  }
  const auto until = Clock::now() + std::chrono::milliseconds(replyTimeMs) + 5s;
  while (!pending.empty() && Clock::now() < until) {
    report();
    std::this_thread::sleep_for(2ms);
  }
  client->close();
  return pending.empty() ? 0 : 1;
}

int call(const std::string& requestReply, const std::string& publishSubscribe) {
  TevraFactory factory;
  auto subscriber = factory.getSubscriber<kupolix::AzrotSv>("rux.ps://" + publishSubscribe + "/AzrotSv");
  vantor::corla::qos::QoSList qos{std::make_shared<vantor::corla::qos::ReplyTime>(5000ms)};
  auto client = factory.getClient<rrtest::ProbeSync>("rux.rr://" + requestReply + "/Probe", qos);
  const auto end = Clock::now() + kTimeLimit;

  for (int i = 0; i < kRounds; ++i) {
    const std::string text = "across the link #" + std::to_string(i);
    std::string answer;
    for (;;) {
      try {
        answer = client->Echo(text);
        break;
      } catch (const std::exception& e) {
        if (Clock::now() > end) {
          std::cerr << "two_host_rux_peer: Echo failed: " << e.what() << "\n";
          return 1;
        }
        std::this_thread::sleep_for(100ms);  // the connection is still being made
      }
    }
    if (answer != "Echo:" + text) {
      std::cerr << "two_host_rux_peer: Echo answered '" << answer << "'\n";
      return 2;
    }
  }

  std::set<double> counters;
  double last = 0;
  while (counters.size() < kRounds) {
    if (Clock::now() > end) {
      std::cerr << "two_host_rux_peer: " << counters.size() << " of " << kRounds << " records came\n";
      return 1;
    }
    for (const auto& record : subscriber->read(0)) {
      const double counter = record->getFollowing_error_rad();
      if (counter <= last) {
        std::cerr << "two_host_rux_peer: counter " << counter << " after " << last << "\n";
        return 2;
      }
      last = counter;
      counters.insert(counter);
    }
    std::this_thread::sleep_for(20ms);
  }
  client->close();
  subscriber->close();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlive the test
  const std::string role = argc > 1 ? argv[1] : "";
  try {
    if (role == "serve" && argc == 3) return serve(argv[2]);
    if (role == "call" && argc == 4) return call(argv[2], argv[3]);
    if (role == "serve-traced" && argc == 3) return serveTraced(argv[2]);
    if (role == "call-every" && argc == 5) return callEvery(argv[2], std::stoi(argv[3]), std::stoi(argv[4]));
  } catch (const std::exception& e) {
    std::cerr << "two_host_rux_peer: " << e.what() << "\n";
    return 3;
  }
  std::cerr << "usage: two_host_rux_peer serve <address> | call <rr authority> <ps authority> | serve-traced "
               "<address> | call-every <rr authority> <interval ms> <reply time ms>\n";
  return 3;
}
