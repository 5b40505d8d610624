// Request/reply calls per second through the rux binding (kupolix CpCmds.PowerOn, asynchronous
// service), against a raw ZeroMQ DEALER/ROUTER exchange of the same frames, in the same run, twice:
// with the servers in another process, then with them in this process (on threads of their own):
//   - synchronous round trips, one at a time: rate, median and 99th-percentile latency;
//   - pipelined asynchronous calls with a window of calls in flight: rate;
//   - heap allocations and CPU time (all threads, user and system) per call in this process: the
//     client's side, or both sides in one process. On a busy machine the CPU time says more than
//     the rates, which waiting for a processor distorts.
//
//   rr_bench [--rounds 5] [--round-ms 2000] [--window 64]
//   rr_bench --profile sync|pipelined|raw-sync|raw-pipelined [--round-ms 2000]
//     (one kind of call only, two processes, for a profiler)
//
// Each measurement runs a warm-up round, then raw and binding rounds alternately, so that a change
// of load on the machine touches both alike; rates and allocations are the medians of the rounds,
// latencies the percentiles over all rounds. Not a test: it asserts nothing.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <deque>
#include <functional>
#include <future>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <zmq.hpp>

#include "AllocationCounter.hpp"
#include "Kupolix.pb.h"
#include "kupolix/rux/CpCmdsRr.hpp"
#include "vantor/corla/TevraFactory.hpp"
#include "vantor/corla/rux/RuxCorla.hpp"
#include "vantor/corla/rux/RuxHelpers.hpp"
#include "vantor/corla/rux/rr/RuxServer.hpp"
#include "vantor/corla/util/util.hpp"

extern char** environ;

using Clock = std::chrono::steady_clock;
using vantor::corla::rux::rr::RuxHeader;

namespace {

struct Settings {
  int rounds = 5;
  int roundMs = 2000;
  int window = 64;
  std::string profile;  // one kind of call for a profiler (see above)
};

// The frames of one CpCmds.PowerOn exchange, as the binding sends them.
struct Frames {
  Frames() {
    frame0 = vantor::corla::rux::detail::createFrame0(vantor::corla::util::topicNameHash("/CpCmds"));
    generated::rux::kupolix::CpCmds_Request request;
    request.mutable_header();
    request.mutable_data()->mutable_poweron();
    this->request = request.SerializeAsString();
    generated::rux::kupolix::CpCmds_Reply reply;
    reply.mutable_header()->set_completion_code(0);
    reply.mutable_data()->mutable_poweron()->set_retval("on");
    this->reply = reply.SerializeAsString();
  }
  static std::string header(std::int32_t sequence) {
    RuxHeader header;
    header.set_sequence_number(sequence);
    header.set_type_hash(
        vantor::corla::rux::detail::rr::RequestTypeHash<generated::rux::kupolix::CpCmds_Request>::value);
    return header.SerializeAsString();
  }
  std::string frame0, request, reply;
};

class AsyncCpCmdsService : public kupolix::AsyncCpCmds {
 public:
  vantor::corla::future<std::string> PowerOff() override { return ready("off"); }
  vantor::corla::future<std::string> PowerOn() override { return ready("on"); }

 private:
  static vantor::corla::future<std::string> ready(std::string value) {
    vantor::corla::promise<std::string> promise;
    promise.set_value(std::move(value));
    return promise.get_future();
  }
};

void waitForClose(int fd) {
  char chunk[64];
  while (::read(fd, chunk, sizeof chunk) > 0) {
  }
}

// The raw server: answers every request with the reply frames, on one ROUTER, until `stopFd`
// becomes readable (closed). `ready` gets the authority it is bound at.
template <class Ready>
int serveRaw(int stopFd, Ready&& ready) {
  zmq::context_t context(1);
  zmq::socket_t router(context, zmq::socket_type::router);
  router.set(zmq::sockopt::linger, 0);
  router.bind("tcp://127.0.0.1:0");
  ready(router.get(zmq::sockopt::last_endpoint).substr(6));
  const Frames frames;
  zmq::message_t peer, frame0, header, request;
  std::vector<zmq::pollitem_t> items{{router.handle(), 0, ZMQ_POLLIN, 0}, {nullptr, stopFd, ZMQ_POLLIN, 0}};
  for (;;) {
    zmq::poll(items.data(), items.size(), std::chrono::milliseconds(-1));
    if (items[1].revents != 0) return 0;
    while (router.recv(peer, zmq::recv_flags::dontwait)) {
      (void)router.recv(frame0);
      (void)router.recv(header);
      (void)router.recv(request);
      router.send(peer, zmq::send_flags::sndmore);
      router.send(frame0, zmq::send_flags::sndmore);
      router.send(header, zmq::send_flags::sndmore);
      router.send(zmq::buffer(frames.reply));
    }
  }
}

// The rux server, with a transport of its own, until `stopFd` is closed.
template <class Ready>
int serveRux(int stopFd, Ready&& ready) {
  auto corla = std::make_shared<vantor::corla::rux::detail::RuxCorla>();
  vantor::corla::rux::detail::rr::RuxServer server("rux.rr://127.0.0.1:0", corla);
  server.registerService("kupolix", "kupolix_AsyncCpCmds", std::make_shared<AsyncCpCmdsService>(), "CpCmds");
  ready(server.authority());
  waitForClose(stopFd);
  return 0;
}

void printReady(const std::string& authority) { std::cout << "READY " << authority << std::endl; }

int serve(const std::string& kind, int stopFd, const std::function<void(const std::string&)>& ready) {
  return kind == "raw" ? serveRaw(stopFd, ready) : serveRux(stopFd, ready);
}

class Server {
 public:
  virtual ~Server() = default;
  virtual const std::string& authority() const = 0;
};

// This program again, as a server; it ends when its stdin closes.
class ServerProcess : public Server {
 public:
  ServerProcess(const char* self, const char* kind) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    std::string arg0 = self, arg1 = "--serve", arg2 = kind;
    char* argv[] = {arg0.data(), arg1.data(), arg2.data(), nullptr};
    if (posix_spawn(&pid_, self, &actions, nullptr, argv, environ) != 0) throw std::runtime_error("spawn failed");
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    stdin_ = in[1];
    std::string line;
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(out[0]);
    if (line.rfind("READY ", 0) != 0) throw std::runtime_error(std::string("server ") + kind + " did not start");
    authority_ = line.substr(6);
  }
  ~ServerProcess() override {
    ::close(stdin_);
    int status;
    waitpid(pid_, &status, 0);
  }
  const std::string& authority() const override { return authority_; }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  std::string authority_;
};

// A server on a thread of this process; it ends when its stop pipe closes.
class ServerThread : public Server {
 public:
  explicit ServerThread(const std::string& kind) {
    int stop[2];
    if (pipe2(stop, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    stopWrite_ = stop[1];
    std::promise<std::string> bound;
    std::future<std::string> authority = bound.get_future();
    thread_ = std::thread([kind, stopRead = stop[0], &bound] {
      serve(kind, stopRead, [&bound](const std::string& a) { bound.set_value(a); });
      ::close(stopRead);
    });
    authority_ = authority.get();
  }
  ~ServerThread() override {
    ::close(stopWrite_);
    thread_.join();
  }
  const std::string& authority() const override { return authority_; }

 private:
  int stopWrite_ = -1;
  std::thread thread_;
  std::string authority_;
};

// CPU time of every thread of this process so far, in microseconds.
double processCpuUs() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto us = [](const timeval& t) { return t.tv_sec * 1e6 + t.tv_usec; };
  return us(usage.ru_utime) + us(usage.ru_stime);
}

struct Round {
  double rate = 0;
  double allocationsPerCall = 0;
  double cpuUsPerCall = 0;
  std::vector<double> latenciesUs;
};

template <class Call>
Round syncRound(int roundMs, Call&& call) {
  Round round;
  const std::uint64_t allocationsBefore = bench::allocationsOfProcess();
  const double cpuBefore = processCpuUs();
  const auto start = Clock::now();
  const auto end = start + std::chrono::milliseconds(roundMs);
  auto last = start;
  while (last < end) {
    call();
    const auto now = Clock::now();
    round.latenciesUs.push_back(std::chrono::duration<double, std::micro>(now - last).count());
    last = now;
  }
  round.rate = round.latenciesUs.size() / std::chrono::duration<double>(last - start).count();
  // The latencies' own vector grows by doubling: a handful of allocations over the round.
  round.allocationsPerCall = double(bench::allocationsOfProcess() - allocationsBefore) / round.latenciesUs.size();
  round.cpuUsPerCall = (processCpuUs() - cpuBefore) / round.latenciesUs.size();
  return round;
}

// `start()` issues one call; `finish()` waits for the oldest one.
template <class Start, class Finish>
Round pipelinedRound(int roundMs, int window, Start&& start, Finish&& finish) {
  Round round;
  for (int i = 0; i < window; ++i) start();
  const std::uint64_t allocationsBefore = bench::allocationsOfProcess();
  const double cpuBefore = processCpuUs();
  long done = 0;
  const auto begin = Clock::now();
  const auto end = begin + std::chrono::milliseconds(roundMs);
  auto now = begin;
  while (now < end) {
    finish();
    ++done;
    start();
    if ((done & 63) == 0) now = Clock::now();
  }
  now = Clock::now();
  round.allocationsPerCall = double(bench::allocationsOfProcess() - allocationsBefore) / done;
  round.cpuUsPerCall = (processCpuUs() - cpuBefore) / done;
  for (int i = 0; i < window; ++i) finish();
  round.rate = done / std::chrono::duration<double>(now - begin).count();
  return round;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[std::min(values.size() - 1, static_cast<std::size_t>(p * values.size()))];
}

struct Summary {
  double rate = 0, medianUs = 0, p99Us = 0, allocationsPerCall = 0, cpuUsPerCall = 0;
};

template <class RawRound, class RuxRound>
std::pair<Summary, Summary> compare(int rounds, RawRound&& raw, RuxRound&& rux) {
  raw();
  rux();  // warm-up
  std::vector<double> rawRates, ruxRates, rawLatencies, ruxLatencies, rawAllocations, ruxAllocations, rawCpu, ruxCpu;
  for (int i = 0; i < rounds; ++i) {
    Round a = raw();
    Round b = rux();
    rawRates.push_back(a.rate);
    ruxRates.push_back(b.rate);
    rawAllocations.push_back(a.allocationsPerCall);
    ruxAllocations.push_back(b.allocationsPerCall);
    rawCpu.push_back(a.cpuUsPerCall);
    ruxCpu.push_back(b.cpuUsPerCall);
    rawLatencies.insert(rawLatencies.end(), a.latenciesUs.begin(), a.latenciesUs.end());
    ruxLatencies.insert(ruxLatencies.end(), b.latenciesUs.begin(), b.latenciesUs.end());
  }
  return {
      {median(rawRates), median(rawLatencies), percentile(rawLatencies, 0.99), median(rawAllocations), median(rawCpu)},
      {median(ruxRates), median(ruxLatencies), percentile(ruxLatencies, 0.99), median(ruxAllocations), median(ruxCpu)}};
}

Settings parse(int argc, char** argv) {
  Settings s;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i];
    if (key == "--profile") {
      s.profile = argv[i + 1];
      continue;
    }
    const int value = std::stoi(argv[i + 1]);
    if (key == "--rounds")
      s.rounds = value;
    else if (key == "--round-ms")
      s.roundMs = value;
    else if (key == "--window")
      s.window = value;
  }
  return s;
}

// Both measurements against one raw and one rux server, printed as a table.
void measure(const Settings& settings, const char* title, const Server& rawServer, const Server& ruxServer) {
  // The raw client: one DEALER, the same three frames out and in.
  const Frames frames;
  zmq::context_t context(1);
  zmq::socket_t dealer(context, zmq::socket_type::dealer);
  dealer.set(zmq::sockopt::linger, 0);
  dealer.connect("tcp://" + rawServer.authority());
  std::int32_t sequence = 0;
  auto rawSend = [&] {
    const std::string header = Frames::header(sequence++);
    dealer.send(zmq::buffer(frames.frame0), zmq::send_flags::sndmore);
    dealer.send(zmq::buffer(header), zmq::send_flags::sndmore);
    dealer.send(zmq::buffer(frames.request));
  };
  auto rawReceive = [&] {
    zmq::message_t frame;
    do {
      (void)dealer.recv(frame);
    } while (frame.more());
  };

  vantor::corla::TevraFactory factory;
  const std::string uri = "rux.rr://" + ruxServer.authority() + "/CpCmds";
  auto syncClient = factory.getClient<kupolix::CpCmdsSync>(uri);
  auto asyncClient = factory.getClient<kupolix::CpCmdsAsync>(uri);
  std::deque<vantor::corla::future<std::string>> inFlight;
  auto ruxPipelinedRound = [&] {
    return pipelinedRound(
        settings.roundMs, settings.window, [&] { inFlight.push_back(asyncClient->PowerOn()); },
        [&] {
          inFlight.front().get();
          inFlight.pop_front();
        });
  };
  // The rate and CPU time per call, so that a profiler's counts can be taken per call.
  auto printProfiled = [](const Round& round) {
    std::printf("%.0f calls/s, %.1f cpu us/call\n", round.rate, round.cpuUsPerCall);
  };
  if (settings.profile == "sync") {
    printProfiled(syncRound(settings.roundMs, [&] { syncClient->PowerOn(); }));
    return;
  }
  if (settings.profile == "pipelined") {
    printProfiled(ruxPipelinedRound());
    return;
  }
  if (settings.profile == "raw-sync") {
    printProfiled(syncRound(settings.roundMs, [&] {
      rawSend();
      rawReceive();
    }));
    return;
  }
  if (settings.profile == "raw-pipelined") {
    printProfiled(pipelinedRound(settings.roundMs, settings.window, rawSend, rawReceive));
    return;
  }

  const auto [rawSync, ruxSync] = compare(
      settings.rounds,
      [&] {
        return syncRound(settings.roundMs, [&] {
          rawSend();
          rawReceive();
        });
      },
      [&] { return syncRound(settings.roundMs, [&] { syncClient->PowerOn(); }); });
  const auto [rawPipelined, ruxPipelined] = compare(
      settings.rounds, [&] { return pipelinedRound(settings.roundMs, settings.window, rawSend, rawReceive); },
      ruxPipelinedRound);

  std::printf("\n%s\n", title);
  std::printf("%-22s %12s %12s %12s %12s %14s\n", "", "calls/s", "median us", "p99 us", "cpu us/call", "allocs/call");
  auto row = [](const char* name, const Summary& s, bool latency) {
    std::printf("%-22s %12.0f", name, s.rate);
    if (latency) {
      std::printf(" %12.1f %12.1f", s.medianUs, s.p99Us);
    } else {
      std::printf(" %12s %12s", "", "");
    }
    std::printf(" %12.1f", s.cpuUsPerCall);
    if (bench::countingAllocations()) std::printf(" %14.1f", s.allocationsPerCall);
    std::printf("\n");
  };
  row("synchronous raw", rawSync, true);
  row("synchronous rux", ruxSync, true);
  row("pipelined raw", rawPipelined, false);
  row("pipelined rux", ruxPipelined, false);
  std::printf("ratio rux/raw: synchronous %.2f (median latency %.2f), pipelined %.2f\n", ruxSync.rate / rawSync.rate,
              ruxSync.medianUs / rawSync.medianUs, ruxPipelined.rate / rawPipelined.rate);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--serve") {
    signal(SIGPIPE, SIG_IGN);
    return serve(argv[2], STDIN_FILENO, printReady);
  }
  const Settings settings = parse(argc, argv);
  std::printf("rux request/reply (kupolix CpCmds.PowerOn) against raw ZeroMQ DEALER/ROUTER with the same frames\n");
  std::printf("%d rounds of %d ms each; window %d%s\n", settings.rounds, settings.roundMs, settings.window,
              bench::countingAllocations() ? "; allocations counted in this process" : "");
  {
    ServerProcess rawServer(argv[0], "raw");
    ServerProcess ruxServer(argv[0], "rux");
    measure(settings, "two processes (client here, server in another process; allocations: the client's)", rawServer,
            ruxServer);
  }
  if (!settings.profile.empty()) return 0;
  {
    ServerThread rawServer("raw");
    ServerThread ruxServer("rux");
    measure(settings, "one process (server on a thread of this process; allocations: client and server)", rawServer,
            ruxServer);
  }
  return 0;
}
