// Records per second through libcorla-opcua-kupolrax against node-opcua's own client on the same
// nodes of the same node-opcua server, in the same run, and the client CPU time per record.
//
//   opcua_binding_bench [--rounds 5] [--round-ms 2000]
//
// The record is kupolrax::CpMeasurements (an Int32 and a Double), laid on the test server's nodes
// Rec.2 and Rec.3. Published: publish() with a time-out, so each record waits for the server's
// answer, by 1 and by 8 threads; node-opcua's client writes the same two nodes with the same number
// of requests in flight. Received: a subscriber reads the record while a publisher keeps changing
// it, counting the records delivered, the changes published meanwhile and the reads that timed out.
// A poll-mode subscriber gives up each read slower than its period, so a period of 1 ms (below a
// read's round trip on a loaded machine) measures given-up reads as much as receiving; the periods
// of 5 and 20 ms exceed the round trip, and the monitor-mode subscriber reads after each burst of
// changes. node-opcua's client reads the same nodes back to back, one request at a time (the
// ceiling of any poll period). Rates and CPU are medians of the rounds, which alternate between
// the two clients. Not a test: it asserts nothing.

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <log4cplus/appender.h>
#include <log4cplus/spi/loggingevent.h>

#include "NodeOpcUaServer.hpp"
#include "kupolrax/opcua/KupolraxOpcUaEntities.hpp"
#include "vantor/corla/opcua/OpcUaCorla.hpp"
#include "vantor/corla/util/logging.hpp"

using namespace std::chrono_literals;
using vantor::corla::opcua::detail::OpcUaCorla;
using Clock = std::chrono::steady_clock;

namespace {

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// CPU time (user and system) a process ("self" or a pid) has used so far.
double cpuSeconds(const std::string& pid) {
  std::ifstream stat("/proc/" + pid + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  double ticks = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14 || i == 15) ticks += std::stod(field);
  }
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

struct Round {
  double rate = 0;
  double cpuPerRecord = 0;
  double changes = 0;   // received: changes published per second
  double timedOut = 0;  // received: reads given up per second
};

// Counts the subscribers' "read timed out" warnings.
class TimeOutCounter : public log4cplus::Appender {
 public:
  ~TimeOutCounter() override { destructorImpl(); }
  void close() override {}
  long count() const { return count_; }

 protected:
  void append(const log4cplus::spi::InternalLoggingEvent& event) override {
    const std::string& text = event.getMessage();
    const std::string tail = ": read timed out";
    if (text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0) ++count_;
  }

 private:
  std::atomic<long> count_{0};
};

using Publisher = std::unique_ptr<vantor::corla::ps::Publisher<kupolrax::CpMeasurements>>;

Round publishRound(const Publisher& publisher, int threads, int roundMs) {
  const double cpuBefore = cpuSeconds("self");
  const auto start = Clock::now();
  const auto until = start + std::chrono::milliseconds(roundMs);
  std::atomic<long> records{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      auto record = publisher->createDataEntity();  // one entity per thread
      for (int i = 0; Clock::now() < until; ++i) {
        record->setStatus(t * 1000000 + i);
        publisher->publish(*record, 10s);
        ++records;
      }
    });
  }
  for (auto& w : workers) w.join();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return {records / seconds, (cpuSeconds("self") - cpuBefore) / records};
}

Round receiveRound(const std::string& uri, const std::shared_ptr<OpcUaCorla>& corla, const Publisher& publisher,
                   const vantor::corla::Corla::Properties& properties, const TimeOutCounter& timeOuts, int roundMs) {
  std::unique_ptr<vantor::corla::ps::Subscriber<kupolrax::CpMeasurements>> subscriber(
      generated_opcua_Subscriber_kupolrax_CpMeasurements(uri, {}, properties, corla));
  std::atomic<long> records{0};
  auto subscription = subscriber->subscribeAsync(
      {}, vantor::corla::ps::Subscriber<kupolrax::CpMeasurements>::NotifierCallback(
              [&](vantor::corla::ps::Subscriber<kupolrax::CpMeasurements>& s) { records += s.read(0).size(); }));
  std::atomic<bool> stop{false};
  std::atomic<long> changes{0};
  std::thread changer([&] {
    auto record = publisher->createDataEntity();
    for (int i = 0; !stop; ++i) {
      record->setStatus(i);
      publisher->publish(*record, 10s);
      ++changes;
    }
  });
  std::this_thread::sleep_for(200ms);  // the first read and the changes are under way
  const long before = records, changesBefore = changes, timeOutsBefore = timeOuts.count();
  const double cpuBefore = cpuSeconds("self");
  const auto start = Clock::now();
  std::this_thread::sleep_for(std::chrono::milliseconds(roundMs));
  const long received = records - before;
  const double cpu = cpuSeconds("self") - cpuBefore;
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  const long changed = changes - changesBefore;
  const long timedOut = timeOuts.count() - timeOutsBefore;
  stop = true;
  changer.join();
  subscription->close();
  // The CPU includes the publisher that keeps the record changing.
  return {received / seconds, received ? cpu / received : 0, changed / seconds, timedOut / seconds};
}

Round nodeOpcUaRound(opcua_test::NodeScript& baseline, const char* mode, int inFlight, int roundMs) {
  const std::string pid = std::to_string(baseline.pid());
  const double cpuBefore = cpuSeconds(pid);
  baseline.writeLine(std::string(mode) + " " + std::to_string(roundMs) + " " + std::to_string(inFlight) + " 2 2");
  std::istringstream words(baseline.readLine(std::string("ROUND ") + mode, std::chrono::seconds(60)));
  std::string tag, name;
  double operations = 0, ms = 0;
  words >> tag >> name >> operations >> ms;
  return {operations / (ms / 1000), (cpuSeconds(pid) - cpuBefore) / operations};
}

}  // namespace

int main(int argc, char** argv) {
  try {
    int rounds = 5;
    int roundMs = 2000;
    for (int i = 1; i + 1 < argc; i += 2) {
      const std::string key = argv[i];
      if (key == "--rounds") {
        rounds = std::stoi(argv[i + 1]);
      } else if (key == "--round-ms") {
        roundMs = std::stoi(argv[i + 1]);
      } else {
        throw std::invalid_argument("unknown option " + key);
      }
    }
    opcua_test::NodeOpcUaServer server;
    opcua_test::TempDir pki;
    opcua_test::NodeScript baseline("bench-client.js", {"--endpoint", server.endpoint(), "--pki", pki.path()});
    baseline.readLine("READY", std::chrono::seconds(60));
    auto corla = std::make_shared<OpcUaCorla>();
    const std::string uri = "opc.ps://" + server.authority() + "/test?ns=1;s=Rec.2&ns=1;s=Rec.3";
    Publisher publisher(generated_opcua_Publisher_kupolrax_CpMeasurements(uri, {}, {}, corla));

    std::printf(
        "kupolrax::CpMeasurements (2 nodes) through libcorla-opcua-kupolrax and node-opcua's client;\n"
        "node-opcua 2.182.2 server on 127.0.0.1; %d alternating rounds of %d ms; medians\n\n",
        rounds, roundMs);
    std::printf("%-22s %14s %14s %6s %16s %16s %6s\n", "case", "corla rec/s", "node-opcua/s", "ratio",
                "corla CPU us/rec", "node CPU us/rec", "ratio");
    const auto report = [](const char* name, const std::vector<Round>& ours, const std::vector<Round>& theirs) {
      std::vector<double> r1, c1, r2, c2;
      for (const auto& r : ours) r1.push_back(r.rate), c1.push_back(r.cpuPerRecord * 1e6);
      for (const auto& r : theirs) r2.push_back(r.rate), c2.push_back(r.cpuPerRecord * 1e6);
      std::printf("%-22s %14.0f %14.0f %6.2f %16.1f %16.1f %6.2f\n", name, median(r1), median(r2),
                  median(r1) / median(r2), median(c1), median(c2), median(c1) / median(c2));
    };
    for (int threads : {1, 8}) {
      std::vector<Round> ours, theirs;
      publishRound(publisher, threads, 500);
      nodeOpcUaRound(baseline, "write", threads, 500);
      for (int r = 0; r < rounds; ++r) {
        ours.push_back(publishRound(publisher, threads, roundMs));
        theirs.push_back(nodeOpcUaRound(baseline, "write", threads, roundMs));
      }
      report(threads == 1 ? "published, 1 in flight" : "published, 8 in flight", ours, theirs);
    }
    std::vector<Round> baselineReads;
    for (int r = 0; r < rounds; ++r) baselineReads.push_back(nodeOpcUaRound(baseline, "read", 1, roundMs));
    std::vector<double> nodeReads;
    for (const auto& r : baselineReads) nodeReads.push_back(r.rate);
    std::printf(
        "\nreceived while a publisher (1 in flight) keeps changing the record; node-opcua's client reads\n"
        "the record back to back at %.0f/s (the ceiling of any poll period)\n\n",
        median(nodeReads));
    std::printf("%-32s %12s %12s %10s %14s %16s\n", "case", "records/s", "changes/s", "rec/change", "timed out/s",
                "corla CPU us/rec");
    auto timeOuts = log4cplus::SharedAppenderPtr(new TimeOutCounter);
    vantor::corla::util::getLogger("tevra.corla.opcua.subscriber").addAppender(timeOuts);
    const auto& counter = static_cast<const TimeOutCounter&>(*timeOuts);
    const struct {
      const char* name;
      vantor::corla::Corla::Properties properties;
    } cases[] = {
        {"poll 1 ms (below a round trip)", {{"opc.ps.usePollSubscriber", "1"}, {"opc.ps.pollingPeriodMs", "1"}}},
        {"poll 5 ms", {{"opc.ps.usePollSubscriber", "1"}, {"opc.ps.pollingPeriodMs", "5"}}},
        {"poll 20 ms", {{"opc.ps.usePollSubscriber", "1"}, {"opc.ps.pollingPeriodMs", "20"}}},
        {"monitor (sampling 0 ms)", {{"opc.ps.usePollSubscriber", "0"}, {"opc.ps.pollingPeriodMs", "0"}}},
    };
    for (const auto& c : cases) {
      std::vector<double> rate, changes, perChange, timedOut, cpu;
      for (int r = 0; r < rounds; ++r) {
        const Round round = receiveRound(uri, corla, publisher, c.properties, counter, roundMs);
        rate.push_back(round.rate);
        changes.push_back(round.changes);
        perChange.push_back(round.changes > 0 ? round.rate / round.changes : 0);
        timedOut.push_back(round.timedOut);
        cpu.push_back(round.cpuPerRecord * 1e6);
      }
      std::printf("%-32s %12.0f %12.0f %10.2f %14.1f %16.1f\n", c.name, median(rate), median(changes),
                  median(perChange), median(timedOut), median(cpu));
    }
    vantor::corla::util::getLogger("tevra.corla.opcua.subscriber").removeAppender(timeOuts);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "opcua_binding_bench: %s\n", e.what());
    return 1;
  }
}
