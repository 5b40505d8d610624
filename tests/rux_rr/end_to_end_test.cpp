// Clients in this process, created through the layer by name, against services in another process
// (rr_peer) registered through the binding libraries by name.

#include <dlfcn.h>
#include <signal.h>

#include <condition_variable>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

#include "kupolix_calls.hpp"
#include "outcome.hpp"
#include "peer_process.hpp"
#include "rrtest/Rrtest.hpp"
#include "vantor/corla/TevraFactory.hpp"

using namespace rrtest::testing;
using namespace std::chrono_literals;
using ruxtest::PeerProcess;
using vantor::corla::TevraFactory;
using vantor::corla::qos::ReplyTime;

namespace {

const vantor::corla::qos::QoSList kReplyTime{std::make_shared<ReplyTime>(10s)};

}  // namespace

// Every method of every kupolix interface, through both clients, against synchronous and
// asynchronous implementations: each answer names the method and the argument as received.
TEST(EndToEnd, EveryKupolixMethodReachesItsImplementationWithItsArgument) {
  const auto calls = kupolixtest::kupolixCalls();
  ASSERT_EQ(calls.size(), 89u);
  for (const char* implementations : {"sync", "async"}) {
    PeerProcess peer({"kupolix", implementations});
    kupolixtest::KupolixClients clients(peer.waitReady(), kReplyTime);
    std::vector<vantor::corla::future<std::string>> pending;
    for (const auto& call : calls) pending.push_back(call.callAsync(clients));  // all in flight at once
    for (std::size_t i = 0; i < calls.size(); ++i) {
      EXPECT_EQ(outcome(pending[i]), "value:" + calls[i].expected) << implementations << " " << calls[i].name;
      EXPECT_EQ(outcomeOf([&] { return calls[i].callSync(clients); }), "value:" + calls[i].expected)
          << implementations << " " << calls[i].name;
    }
  }
}

TEST(EndToEnd, BindingExportsEveryClientAndRegistrationFactory) {
  void* library = dlopen("libcorla-rux-kupolix.so", RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(library, nullptr);
  const auto names = kupolixtest::kupolixFactoryNames();
  EXPECT_EQ(names.size(), 32u);
  for (const auto& name : names) EXPECT_NE(dlsym(library, name.c_str()), nullptr) << name;
  dlclose(library);
}

// Failures travel back as the exceptions they are, whichever kind of implementation raised them.
TEST(EndToEnd, FailuresArriveAsTheirExceptions) {
  struct Case {
    const char* implementation;
    std::string echo;
    std::string expected;
  } cases[] = {
      {"async", "krav:door jammed", "KravException:door jammed|::kravif::KravException"},
      {"sync", "krav:door jammed", "KravException:door jammed|::kravif::KravException"},
      {"async", "error:boom", "UnhandledRemoteException:Code:7 Message:boom"},
      {"sync", "error:boom", "UnhandledRemoteException:Code:7 Message:std::exception"},
      {"async", "corla:bad", "UnhandledRemoteException:Code:7 Message:bad"},
  };
  for (const auto& c : cases) {
    PeerProcess peer({"probe", c.implementation});
    const std::string uri = "rux.rr://" + peer.waitReady() + "/Probe";
    auto client = TevraFactory().getClient<rrtest::ProbeSync>(uri, kReplyTime);
    EXPECT_EQ(outcomeOf([&] { return client->Echo(c.echo); }), c.expected) << c.implementation << " " << c.echo;
    // A client of another interface reaching this service is refused by type.
    auto other = TevraFactory().getClient<rrtest::OtherSync>(uri, kReplyTime);
    EXPECT_EQ(outcomeOf([&] { return other->Ping(); }), "HashMismatchException:Code:9 Message:type hash mismatch");
  }
}

TEST(EndToEnd, ServerGoneMidCallFailsThePendingCallsAndTellsTheListeners) {
  PeerProcess peer({"probe", "async"});
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<bool> seen;
  auto client = TevraFactory().getClient<rrtest::ProbeAsync>("rux.rr://" + peer.waitReady() + "/Probe");
  client->registerConnectionListener([&](bool connected) {
    std::lock_guard<std::mutex> lock(mutex);
    seen.push_back(connected);
    changed.notify_all();
  });
  auto answered = client->Echo("later:before");
  EXPECT_EQ(outcome(answered), "value:Echo:later:before");

  auto first = client->Echo("hold:60000");
  auto third = client->Echo("hold:60000");
  auto second = client->Scale(2);
  // The peer serves one connection's requests in order: once Scale is answered, both held requests
  // have reached it.
  ASSERT_EQ(second.wait_for(boost::chrono::seconds(10)), boost::future_status::ready);
  peer.signal(SIGKILL);
  EXPECT_EQ(outcome(first), "CorlaException:Client disconnected");
  EXPECT_EQ(outcome(third), "CorlaException:Client disconnected");
  EXPECT_NE(outcome(second), "<no result>");
  std::unique_lock<std::mutex> lock(mutex);
  ASSERT_TRUE(changed.wait_for(lock, 10s, [&] { return !seen.empty() && !seen.back(); }));
}
