// Calls every 200 ms (reply time 1 s) from one host to a server on the other while the link between
// them is cut for 4 s: requests written before the client noticed the cut wait in its host's send
// queue and reach the server when the link is back, seconds after their calls failed. No call that
// its client reported failed may be executed after that report: the server's trace of executed
// calls, with their times, is compared with the client's outcomes (the hosts share one clock).
// Needs root and network namespaces; skipped with the reason where the machine does not allow them.

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <map>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "PeerProcess.hpp"
#include "TwoHosts.hpp"

namespace {

using namespace std::chrono_literals;
using testsupport::PeerProcess;
using Clock = std::chrono::steady_clock;

class LinkCut : public testsupport::TwoHosts {
 protected:
  LinkCut() : testsupport::TwoHosts("cut") {}
};

void figure(const std::string& name, double value) {
  std::cout << "FIGURE " << name << " " << value << std::endl;
  ::testing::Test::RecordProperty(name, std::to_string(value));
}

long long epochMicros() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string runCommand(const std::vector<std::string>& command) {
  std::string line;
  for (const auto& word : command) line += word + " ";
  std::string output;
  if (FILE* pipe = popen((line + "2>&1").c_str(), "r")) {
    char chunk[256];
    while (std::fgets(chunk, sizeof chunk, pipe) != nullptr) output += chunk;
    pclose(pipe);
  }
  return output;
}

struct Outcome {
  long long sent = 0;
  long long done = 0;
  std::string text;
};

// Takes in a caller's "OUTCOME <n> <sent µs> <done µs> <outcome>" line.
void takeOutcome(const std::string& text, std::map<int, Outcome>& outcomes) {
  std::istringstream line(text);
  std::string word;
  int number;
  Outcome outcome;
  if (line >> word >> number >> outcome.sent >> outcome.done && word == "OUTCOME") {
    line.ignore(1);
    std::getline(line, outcome.text);
    outcomes[number] = outcome;
  }
}

// Reads the caller's lines until `enough` holds or `timeout` passes; false then.
template <class Enough>
bool readOutcomes(PeerProcess& caller, std::map<int, Outcome>& outcomes, std::chrono::milliseconds timeout,
                  Enough enough) {
  const auto until = Clock::now() + timeout;
  while (!enough()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
    if (left <= 0ms) return false;
    takeOutcome(caller.readLine(std::min<std::chrono::milliseconds>(left, 100ms)), outcomes);
  }
  return true;
}

bool answered(const Outcome& outcome) { return outcome.text.rfind("value:", 0) == 0; }

}  // namespace

TEST_F(LinkCut, NoCallIsExecutedAfterItsFailureWasReported) {
  PeerProcess server(inFirst({TWO_HOST_RUX_PEER, "serve-traced", kFirstAddress}), PeerProcess::Io::Piped);
  ASSERT_TRUE(server.started());
  std::string authority;
  for (const auto until = Clock::now() + 30s; authority.empty() && Clock::now() < until;) {
    const std::string line = server.readLine(1s);
    if (line.rfind("READY ", 0) == 0) authority = line.substr(6);
  }
  ASSERT_FALSE(authority.empty()) << "the server did not say where it serves";
  PeerProcess caller(inSecond({TWO_HOST_RUX_PEER, "call-every", authority, "200", "1000"}), PeerProcess::Io::Piped);
  ASSERT_TRUE(caller.started());
  std::map<int, Outcome> outcomes;
  const auto answeredSince = [&](long long since) {
    return [&outcomes, since] {
      int count = 0;
      for (const auto& [number, outcome] : outcomes) count += answered(outcome) && outcome.sent > since ? 1 : 0;
      return count;
    };
  };
  ASSERT_TRUE(readOutcomes(caller, outcomes, 30s, [&] { return answeredSince(0)() >= 3; }));

  ASSERT_TRUE(setLinkUp(false));
  readOutcomes(caller, outcomes, 4s, [] { return false; });
  ASSERT_TRUE(setLinkUp(true));
  const long long restored = epochMicros();
  EXPECT_TRUE(readOutcomes(caller, outcomes, 20s, [&] { return answeredSince(restored)() >= 2; }))
      << "calls were not answered again after the link came back";

  // Stopped, the caller waits for the outcomes of the calls still pending and ends.
  caller.signal(SIGTERM);
  int callerExit = -1;
  readOutcomes(caller, outcomes, 15s, [&] { return (callerExit = caller.wait(0ms)) >= 0; });
  for (std::string line; !(line = caller.readLine(200ms)).empty();) takeOutcome(line, outcomes);
  EXPECT_EQ(callerExit, 0) << "the caller did not end, or some of its calls got no outcome";
  // What the client's host still holds for the server can still reach it: wait until nothing is.
  bool drained = false;
  for (const auto until = Clock::now() + 20s; !drained && Clock::now() < until;) {
    std::istringstream sockets(runCommand(inSecond({"ss", "-Htn", "dst", kFirstAddress})));
    drained = true;
    for (std::string state, receiveQueue, sendQueue, rest; sockets >> state >> receiveQueue >> sendQueue;) {
      std::getline(sockets, rest);
      drained = drained && sendQueue == "0";
    }
    if (!drained) std::this_thread::sleep_for(100ms);
  }
  EXPECT_TRUE(drained) << "the client's host kept requests for the server queued";
  std::this_thread::sleep_for(300ms);  // the server reads what arrived last

  std::map<int, long long> executed;
  for (std::string line; !(line = server.readLine(500ms)).empty();) {
    std::istringstream words(line);
    std::string word;
    int number;
    long long at;
    if (words >> word >> number >> at && word == "ECHO") executed[number] = at;
  }

  int failed = 0, timedOut = 0, disconnected = 0, executedBeforeFailure = 0, executedAfterFailure = 0;
  for (const auto& [number, outcome] : outcomes) {
    if (answered(outcome)) continue;
    ++failed;
    timedOut += outcome.text.rfind("TimeoutException", 0) == 0 ? 1 : 0;
    disconnected += outcome.text == "CorlaException:Client disconnected" ? 1 : 0;
    const auto run = executed.find(number);
    if (run == executed.end()) continue;
    if (run->second < outcome.done) {
      ++executedBeforeFailure;  // its reply was lost in the cut
    } else {
      ++executedAfterFailure;
      ADD_FAILURE() << "call " << number << " (" << outcome.text << ") was executed "
                    << (run->second - outcome.done) / 1000 << " ms after its failure was reported";
    }
  }
  figure("calls", static_cast<double>(outcomes.size()));
  figure("calls_failed", failed);
  figure("calls_failed_timeout", timedOut);
  figure("calls_failed_disconnected", disconnected);
  figure("failed_calls_executed_before_the_report", executedBeforeFailure);
  figure("failed_calls_executed_after_the_report", executedAfterFailure);
  EXPECT_GT(failed, 0) << "the cut failed no call";
}
