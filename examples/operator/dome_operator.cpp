// The operator of the simulated dome: commands it over rux request/reply (power, lamps, doors, the
// rotation to an azimuth, the windscreen) and watches its eight status records through a
// subscriber of each transport, rux and DDS, printing what they show. Clients and subscribers are
// made by URI through the corla layer, as any application makes them.
//
//   dome_operator [options] <commands URI> <rux status URI> <DDS status URI>
//
// The URIs are those dome_sim prints. A status transport from which nothing arrives is counted as
// a failure and the operator goes on with the others. Ends with a summary line; its exit status is
// 1 when a command failed or the status did not show what a command should have brought about.

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../common/Options.hpp"
#include "../common/Print.hpp"
#include "StatusText.hpp"
#include "StatusWatch.hpp"
#include "kravif/KravException.hpp"
#include "kupolix/Kupolix.hpp"
#include "vantor/corla/TevraFactory.hpp"

using namespace std::chrono_literals;
using dome_operator::StatusWatch;
using example::printLine;
using vantor::corla::TevraFactory;

namespace {

// A client of each command interface.
struct Clients {
  Clients(TevraFactory& factory, const std::string& base) {
    const vantor::corla::qos::QoSList replyWithin{std::make_shared<vantor::corla::qos::ReplyTime>(3000ms)};
    rotation = factory.getClient<kupolix::AzrotCmdsSync>(base + "/AzrotCmds", replyWithin);
    cabinet = factory.getClient<kupolix::CpCmdsSync>(base + "/CpCmds", replyWithin);
    lamps = factory.getClient<kupolix::LmCmdsSync>(base + "/LmCmds", replyWithin);
    doors = factory.getClient<kupolix::DsdCmdsSync>(base + "/DsdCmds", replyWithin);
    power = factory.getClient<kupolix::PsCmdsSync>(base + "/PsCmds", replyWithin);
    thermal = factory.getClient<kupolix::ThCmdsSync>(base + "/ThCmds", replyWithin);
    louvers = factory.getClient<kupolix::WfCmdsSync>(base + "/WfCmds", replyWithin);
    windscreen = factory.getClient<kupolix::WsCmdsSync>(base + "/WsCmds", replyWithin);
  }
  ~Clients() {
    // This body runs before the members are destroyed, so each client is closed while all of them
    // still exist.
    for (vantor::corla::rr::ClientRrEntity* client : all()) client->close();
  }
  // Whether every client connected before `deadline`.
  bool connect(std::chrono::steady_clock::time_point deadline) {
    // The clients are waited for one after another against one common deadline, so the waits do
    // not add up: if the first takes 4 s of 10, the second has at most 6 s left.
    for (vantor::corla::rr::ClientRrEntity* client : all()) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      // Once the deadline has passed `left` is negative; raising it to 0 turns the wait into a
      // mere check, so a client that is already connected still counts.
      if (client->asyncConnect().wait_for(boost::chrono::milliseconds(std::max<std::int64_t>(left.count(), 0))) !=
          boost::future_status::ready) {
        return false;
      }
    }
    return true;
  }
  // The pointers do not own the clients and are valid only as long as this object lives.
  std::vector<vantor::corla::rr::ClientRrEntity*> all() const {
    return {rotation.get(), cabinet.get(), lamps.get(),   doors.get(),
            power.get(),    thermal.get(), louvers.get(), windscreen.get()};
  }

  std::unique_ptr<kupolix::AzrotCmdsSync> rotation;
  std::unique_ptr<kupolix::CpCmdsSync> cabinet;
  std::unique_ptr<kupolix::LmCmdsSync> lamps;
  std::unique_ptr<kupolix::DsdCmdsSync> doors;
  std::unique_ptr<kupolix::PsCmdsSync> power;
  std::unique_ptr<kupolix::ThCmdsSync> thermal;
  std::unique_ptr<kupolix::WfCmdsSync> louvers;
  std::unique_ptr<kupolix::WsCmdsSync> windscreen;
};

// Every status record, each over both transports.
struct Status {
  // The references are used only while Status is being constructed, so a temporary Sources is
  // enough.
  struct Sources {
    TevraFactory& factory;
    std::string ruxBase, ddsBase;
    const vantor::corla::Corla::Properties& dds;
  };

  // Each watch subscribes as it is made, so samples of the first records may be received and
  // printed while the later watches are still being constructed.
  explicit Status(const Sources& from)
      : rotation(make<kupolix::AzrotSv>(from, "AzrotSv")),
        cabinet(make<kupolix::CpSv>(from, "CpSv")),
        lamps(make<kupolix::LmSv>(from, "LmSv")),
        doors(make<kupolix::DsdSv>(from, "DsdSv")),
        power(make<kupolix::PsSv>(from, "PsSv")),
        thermal(make<kupolix::ThSv>(from, "ThSv")),
        louvers(make<kupolix::WfSv>(from, "WfSv")),
        windscreen(make<kupolix::WsSv>(from, "WsSv")) {}

  std::vector<dome_operator::Watch*> all() const {
    return {rotation.get(), cabinet.get(), lamps.get(),   doors.get(),
            power.get(),    thermal.get(), louvers.get(), windscreen.get()};
  }

  template <class Record>
  static std::unique_ptr<StatusWatch<Record>> make(const Sources& from, const std::string& record) {
    // The order fixes the indices everywhere else: 0 is rux and 1 is DDS in received(), and main
    // adds up and prints its totals by the same indices.
    const std::vector<typename StatusWatch<Record>::Source> sources{{"rux", from.ruxBase + "/" + record},
                                                                    {"DDS", from.ddsBase + "/" + record}};
    // describe is overloaded for each record type, and a bare overloaded name cannot initialise a
    // std::function; the lambda picks the overload for Record.
    return std::make_unique<StatusWatch<Record>>(
        from.factory, record, sources, [](const Record& s) { return dome_operator::describe(s); }, from.dds);
  }

  std::unique_ptr<StatusWatch<kupolix::AzrotSv>> rotation;
  std::unique_ptr<StatusWatch<kupolix::CpSv>> cabinet;
  std::unique_ptr<StatusWatch<kupolix::LmSv>> lamps;
  std::unique_ptr<StatusWatch<kupolix::DsdSv>> doors;
  std::unique_ptr<StatusWatch<kupolix::PsSv>> power;
  std::unique_ptr<StatusWatch<kupolix::ThSv>> thermal;
  std::unique_ptr<StatusWatch<kupolix::WfSv>> louvers;
  std::unique_ptr<StatusWatch<kupolix::WsSv>> windscreen;
};

// Sends commands and checks what they bring about, counting calls and failures.
class Console {
 public:
  // Refusal turns the check round: a KravException is then the wanted outcome and a normal reply
  // is the failure. Any other standard exception is a failure either way.
  enum class Expect { Reply, Refusal };

  // Calls one command and prints its reply; a refusal (KravException) is a failure unless expected.
  void command(const std::string& call, const std::function<std::string()>& send, Expect expect = Expect::Reply) {
    // Counted before sending, so that refused and failed calls are part of the total too.
    ++calls_;
    try {
      const std::string reply = send();
      printLine("> " + call + " -> \"" + reply + "\"");
      if (expect == Expect::Refusal) fail(call + " was carried out although it should have been refused");
    } catch (const kravif::KravException& refused) {
      printLine("> " + call + " -> refused: \"" + refused.getDesc() + "\"");
      if (expect == Expect::Reply) fail(call + " was refused");
    } catch (const std::exception& e) {
      printLine("> " + call + " -> failed: " + e.what());
      fail(call + " failed");
    }
  }

  // Waits until the record shows `what` over every transport.
  template <class Record>
  void await(StatusWatch<Record>& watch, const std::string& what, const std::function<bool(const Record&)>& shows,
             std::chrono::milliseconds timeout = 10s) {
    // The condition is tested at once on the latest samples, so a state that is already shown
    // costs no wait. Transports that waitForSamples() gave up on are not consulted. A timeout is
    // recorded and the caller carries on.
    if (!watch.waitUntil(shows, timeout)) {
      fail("the status did not show " + what + " within " + std::to_string(timeout.count() / 1000) + " s");
    }
  }

  // Every failure is counted here and nowhere else; the summary and the exit status rest on this
  // count.
  void fail(const std::string& what) {
    ++failures_;
    printLine("FAILED: " + what);
  }

  unsigned calls() const { return calls_; }
  unsigned failures() const { return failures_; }

 private:
  // The sample callbacks of the watches print but never touch the console object, so the counters
  // need no lock.
  unsigned calls_ = 0;
  unsigned failures_ = 0;
};

// What a plain TCP connection to the authority of `uri` ("scheme://host:port/...") meets within 2 s:
// the cause to name when a client did not connect.
std::string tcpProbe(const std::string& uri) {
  const auto slashes = uri.find("//");
  if (slashes == std::string::npos) return "the URI names no address";
  const auto from = slashes + 2, end = uri.find('/', from);
  // A URI without a path has no further slash; the authority is then all the rest.
  const std::string authority = uri.substr(from, end == std::string::npos ? std::string::npos : end - from);
  const auto colon = authority.rfind(':');
  if (colon == std::string::npos) return "the URI names no port";
  // The braces zero the fields that are not set below, as getaddrinfo requires. The lookup is
  // restricted to IPv4 stream sockets.
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  // getaddrinfo returns its own error codes, which gai_strerror puts into words. When it fails
  // there is no list to free, so returning here is fine.
  if (const int code =
          getaddrinfo(authority.substr(0, colon).c_str(), authority.substr(colon + 1).c_str(), &hints, &found);
      code != 0) {
    return std::string("the address does not resolve: ") + gai_strerror(code);
  }
  std::string cause;
  // A non-blocking socket lets connect() return at once, so that poll() below can limit the wait.
  // Only the first address found is tried.
  const int fd = ::socket(found->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    cause = std::string("no socket: ") + std::strerror(errno);
  } else if (::connect(fd, found->ai_addr, found->ai_addrlen) == 0) {
    cause = "a TCP connection succeeds, so a server listens there but did not answer as a rux server";
  } else if (errno != EINPROGRESS) {
    cause = std::string("a TCP connection fails: ") + std::strerror(errno);
  } else {
    // A pending connection makes the socket writable when the attempt ends, whether it succeeded
    // or failed.
    pollfd wait{fd, POLLOUT, 0};
    int error = 0;
    socklen_t size = sizeof error;
    if (::poll(&wait, 1, 2000) <= 0) {
      // Being writable does not yet mean connected: SO_ERROR holds the outcome of the attempt, and
      // 0 means that it succeeded.
      cause = "a TCP connection is not answered within 2 s (no route, or packets dropped on the way)";
    } else if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error != 0) {
      cause = std::string("a TCP connection fails: ") + std::strerror(error);
    } else {
      cause = "a TCP connection succeeds, so a server listens there but did not answer as a rux server";
    }
  }
  // All branches above end here, so the descriptor and the address list are released exactly once.
  if (fd >= 0) ::close(fd);
  freeaddrinfo(found);
  return cause;
}

// The first argument is in radians and the second in degrees: 2.09 rad is about 119.75 degrees and
// counts as near 120, while 2.08 rad, about 119.2, does not. The difference is not wrapped at 360,
// so 359.8 is not near 0.
bool near(double radians, double degrees) { return std::abs(dome_operator::degrees(radians) - degrees) < 0.5; }

// Runs a fixed sequence in which later steps build on earlier ones. A failed command or wait is
// only counted, and the sequence goes on to its end. It expects connected clients and, for each
// record, at least one transport that delivers.
void operate(Clients& dome, Status& status, Console& console) {
  using Expect = Console::Expect;
  printLine("-- power and light");
  console.command("PsCmds.PowerOn()", [&] { return dome.power->PowerOn(); });
  // The record type is spelled out because a lambda does not let the compiler deduce the argument
  // of std::function<bool(const Record&)>.
  console.await<kupolix::PsSv>(*status.power, "the power on", [](const auto& s) { return s.getPower_status(); });
  console.command("CpCmds.PowerOn()", [&] { return dome.cabinet->PowerOn(); });
  console.command("LmCmds.TurnLamp00On()", [&] { return dome.lamps->TurnLamp00On(); });
  console.await<kupolix::LmSv>(*status.lamps, "lamp 00 on", [](const auto& s) { return s.getLamp_00_status() == 1; });
  // The temperature is set this early and awaited only after the rotation, so that it can settle
  // while the doors and the dome move.
  console.command("ThCmds.SetTemperature(12.0)", [&] { return dome.thermal->SetTemperature(12.0); });
  console.command("WfCmds.OpenLouver(3)", [&] { return dome.louvers->OpenLouver(3); });

  printLine("-- open the doors");
  // Sent on purpose before the seal is deflated and the lock pins are opened, to check that it is
  // refused. The same call after those two commands has to succeed.
  console.command(
      "DsdCmds.OpenDoors(Both)", [&] { return dome.doors->OpenDoors(kupolix::Both); }, Expect::Refusal);
  console.command("DsdCmds.DeflateSeal()", [&] { return dome.doors->DeflateSeal(); });
  console.command("DsdCmds.OpenLockPins()", [&] { return dome.doors->OpenLockPins(); });
  console.command("DsdCmds.OpenDoors(Both)", [&] { return dome.doors->OpenDoors(kupolix::Both); });
  // A reply only ends the call; that the doors are really open is taken from the status record.
  console.await<kupolix::DsdSv>(*status.doors, "the doors open", [](const auto& s) { return s.getDoors_open(); });

  printLine("-- rotate to azimuth 120 and lift the windscreen to 30");
  // The same check for the rotation: refused before the sealing is deflated, accepted after it.
  console.command(
      "AzrotCmds.MoveTo(120.0)", [&] { return dome.rotation->MoveTo(120.0); }, Expect::Refusal);
  console.command("AzrotCmds.DeflateSealing()", [&] { return dome.rotation->DeflateSealing(); });
  console.command("AzrotCmds.MoveTo(120.0)", [&] { return dome.rotation->MoveTo(120.0); });
  // Sent before the rotation is awaited, so that both movements can go on at the same time.
  console.command("WsCmds.MoveTo(30.0)", [&] { return dome.windscreen->MoveTo(30.0); });
  console.await<kupolix::AzrotSv>(*status.rotation, "azimuth 120 reached", [](const auto& s) {
    // The flag alone could still come from a sample of the earlier resting position, so the angle
    // is compared as well.
    return s.getIn_position() && near(s.getActual_position_rad(), 120);
  });
  console.await<kupolix::WsSv>(*status.windscreen, "the windscreen standing",
                               [](const auto& s) { return !s.getMoving(); });
  // The limit is narrow: 11.96 C passes and 11.94 C does not.
  console.await<kupolix::ThSv>(*status.thermal, "12 C reached",
                               [](const auto& s) { return std::abs(s.getTemperature() - 12.0) < 0.05; });

  printLine("-- close and park");
  console.command("DsdCmds.CloseDoors(Both)", [&] { return dome.doors->CloseDoors(kupolix::Both); });
  console.command("AzrotCmds.ParkAndSeal()", [&] { return dome.rotation->ParkAndSeal(); });
  console.command("WsCmds.Park()", [&] { return dome.windscreen->Park(); });
  // The lock pins and the seal come next and need closed doors, so this wait must stay ahead of
  // them.
  console.await<kupolix::DsdSv>(*status.doors, "the doors closed", [](const auto& s) { return s.getDoors_closed(); });
  console.command("DsdCmds.CloseLockPins()", [&] { return dome.doors->CloseLockPins(); });
  console.command("DsdCmds.InflateSeal()", [&] { return dome.doors->InflateSeal(); });
  console.await<kupolix::DsdSv>(*status.doors, "the doors sealed", [](const auto& s) { return s.getDoors_sealed(); });
  // Belongs to ParkAndSeal() above, which had the time of the door steps to finish.
  console.await<kupolix::AzrotSv>(*status.rotation, "the rotation parked and sealed",
                                  [](const auto& s) { return s.getParked() && s.getSeal_inflated(); });
  console.command("WfCmds.CloseLouver(3)", [&] { return dome.louvers->CloseLouver(3); });

  printLine("-- power off");
  // The reverse of the start: the cabinet goes off before the power.
  console.command("CpCmds.PowerOff()", [&] { return dome.cabinet->PowerOff(); });
  console.command("PsCmds.PowerOff()", [&] { return dome.power->PowerOff(); });
  console.await<kupolix::PsSv>(*status.power, "the power off", [](const auto& s) { return !s.getPower_status(); });
}

}  // namespace

int main(int argc, char** argv) {
  example::Options options(
      "dome_operator", "[options] [<commands URI> <rux status URI> <DDS status URI>]",
      "The dome's operator: commands the dome over rux request/reply and watches its status over\n"
      "rux and DDS. The URIs are those dome_sim prints (\"dome ready: ...\"), given as options or\n"
      "in that order. Ends with a summary line.");
  options.add("commands", "URI", "where the dome serves its command interfaces (rux.rr://<address>:<port>)");
  options.add("rux-status", "URI", "where the dome publishes its status over rux (rux.ps://<address>:<port>)");
  options.add("dds-status", "URI", "where the dome publishes its status over DDS (dds.ps://<domain>/dome)");
  example::addDdsOptions(options);
  const auto arguments = options.parse(argc, argv, 0, 3);
  const auto uri = [&](std::size_t index, const char* name) {
    // A named option wins over a positional argument, but the positions do not shift: with
    // --commands given, the rux status URI is still the second argument. The last line relies on
    // refuse() not returning.
    if (options.given(name)) return options[name];
    if (index >= arguments.size()) options.refuse(std::string("no --") + name + " URI");
    return arguments[index];
  };
  const std::string commands = uri(0, "commands"), ruxStatus = uri(1, "rux-status"), ddsStatus = uri(2, "dds-status");
  // Declared outside the try block, so that the summary can be printed after an exception too.
  Console console;
  std::vector<unsigned> received(2, 0);
  try {
    TevraFactory factory;
    const auto dds = example::ddsProperties(options);
    printLine("-- status as the dome reports it");
    // The watches are made before the clients, so they are subscribed before any command is sent.
    // Destruction runs the other way: clients first, then watches, and the factory last.
    Status status({factory, ruxStatus, ddsStatus, dds});
    Clients dome(factory, commands);
    // The commands and the status have the same 10 s to come.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // Connecting uses up part of the common time: if it takes 4 s, the watches below have at most
    // 6 s left.
    const bool connected = dome.connect(deadline);
    if (!connected) {
      console.fail("the dome's command interfaces at " + commands +
                   " did not connect within 10 s: " + tcpProbe(commands));
    }
    // A transport that brings nothing is a failure; the operator goes on with the other.
    std::map<std::string, std::string> missingOver;  // transport: the records that did not arrive
    bool everyRecordArrives = true;
    for (auto* watch : status.all()) {
      // After the deadline the wait is zero, and the call just reports which transports have not
      // delivered by now.
      const auto missing = watch->waitForSamples(std::chrono::duration_cast<std::chrono::milliseconds>(
          std::max(deadline - std::chrono::steady_clock::now(), std::chrono::steady_clock::duration::zero())));
      for (const auto& transport : missing) {
        // Builds a list such as "AzrotSv, PsSv" for each transport; the first access creates the
        // empty entry.
        missingOver[transport] += (missingOver[transport].empty() ? "" : ", ") + watch->record();
      }
      // A record that came over no transport has nothing left to await, so every later wait on it
      // would succeed at once without showing anything. That is why operate() is then left out.
      if (missing.size() == watch->transports()) everyRecordArrives = false;
    }
    for (const auto& [transport, records] : missingOver) {
      console.fail("status records did not arrive over " + transport + " within 10 s (" + records +
                   "); going on with what arrives");
    }
    if (connected && everyRecordArrives) operate(dome, status, console);

    // Also done when operate() was skipped, and it includes late samples from transports no longer
    // awaited.
    for (auto* watch : status.all()) {
      const auto counts = watch->received();
      for (std::size_t i = 0; i < counts.size(); ++i) received[i] += counts[i];
    }
  } catch (const std::exception& e) {
    // When this happens before the counting loop, the summary shows 0 samples for both transports.
    console.fail(std::string("the operator stopped: ") + e.what());
  }
  printLine("summary: rux-rr " + std::to_string(console.calls()) + " calls; status received: rux " +
            std::to_string(received[0]) + " samples, DDS " + std::to_string(received[1]) + " samples; " +
            std::to_string(console.failures()) + " failures");
  return console.failures() == 0 ? 0 : 1;
}
