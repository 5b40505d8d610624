// The client, created through the layer by name, against a server played by hand: the requests it
// sends, and what it makes of every kind of reply, of silence, of disconnection and of closing.

#include <dirent.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "../rux_ps/LogCapture.hpp"
#include "outcome.hpp"
#include "rrtest/rux/ProbeRr.hpp"
#include "vantor/corla/TevraFactory.hpp"
#include "wire.hpp"

using namespace rrtest::testing;
using namespace std::chrono_literals;
using generated::rux::rrtest::Probe_Reply;
using generated::rux::rrtest::Probe_Request;
using vantor::corla::Corla;
using vantor::corla::TevraFactory;
using vantor::corla::qos::QoSList;
using vantor::corla::qos::ReplyTime;

namespace {

constexpr std::uint32_t kProbeHash = vantor::corla::rux::detail::rr::RequestTypeHash<Probe_Request>::value;

template <class C = rrtest::ProbeAsync>
std::unique_ptr<C> makeClient(const std::string& uri, const QoSList& qos = {},
                              const Corla::Properties& properties = {}) {
  return TevraFactory().getClient<C>(uri, qos, properties);
}

std::string replyBytes(int code, std::optional<std::string> message = std::nullopt,
                       std::function<void(generated::rux::rrtest::Probe_Return&)> data = {}) {
  Probe_Reply reply;
  reply.mutable_header()->set_completion_code(code);
  if (message) reply.mutable_header()->set_message(*message);
  if (data) data(*reply.mutable_data());
  return reply.SerializePartialAsString();
}

std::string frame0WithVersion(unsigned version) {
  std::string frame = serviceFrame("Probe").substr(0, 4);
  for (int shift = 24; shift >= 0; shift -= 8) frame.push_back(static_cast<char>((version >> shift) & 0xFF));
  return frame;
}

RuxHeader headerOf(const Frames& request) {
  RuxHeader header;
  EXPECT_TRUE(header.ParseFromString(request.at(2)));
  return header;
}

std::size_t threadCount() {
  std::size_t count = 0;
  if (DIR* tasks = opendir("/proc/self/task")) {
    while (const dirent* entry = readdir(tasks)) count += entry->d_name[0] != '.';
    closedir(tasks);
  }
  return count;
}

// Records what connection listeners are told.
struct Connections {
  std::function<void(bool)> listener() {
    return [this](bool connected) {
      std::lock_guard<std::mutex> lock(mutex);
      seen.push_back(connected);
      changed.notify_all();
    };
  }
  // Until the last change told is `connected`.
  bool waitFor(bool connected) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, 10s, [&] { return !seen.empty() && seen.back() == connected; });
  }
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<bool> seen;
};

class OtherSample : public rrtest::Sample {
 public:
  std::unique_ptr<rrtest::Sample> clone() const override { return std::make_unique<OtherSample>(*this); }
  bool keyEquals(const rrtest::Sample&) const override { return false; }
  std::unique_ptr<rrtest::Sample> cloneKey() const override { return std::make_unique<OtherSample>(); }
  bool hasKey() const override { return false; }
  double getValue() const override { return value_; }
  void setValue(double value) override { value_ = value; }
  std::string getLabel() const override { return label_; }
  void setLabel(const std::string& label) override { label_ = label; }

 private:
  double value_ = 0;
  std::string label_;
};

}  // namespace

TEST(Client, NumbersRequestsAndSendsTheInterfacesHeader) {
  ScriptedServer server;
  auto client = makeClient(server.uri());
  auto echo = client->Echo("a");
  auto scale = client->Scale(1.5);
  auto ping = client->Ping();
  for (std::int32_t number = 0; number < 3; ++number) {
    auto request = server.next();
    ASSERT_TRUE(request);
    ASSERT_EQ(request->size(), 4u);
    EXPECT_EQ(request->at(1), serviceFrame("Probe"));
    const RuxHeader header = headerOf(*request);
    EXPECT_EQ(header.sequence_number(), number);
    EXPECT_EQ(header.type_hash(), kProbeHash);
    EXPECT_FALSE(header.has_trace_context());  // the default tracer provider's spans have no context
    EXPECT_FALSE(header.has_topic_id_hash() || header.has_source_timestamp());
    Probe_Request parsed;
    ASSERT_TRUE(parsed.ParseFromString(request->at(3)));
    EXPECT_FALSE(parsed.header().has_deadline());  // a call without time-out has none
    EXPECT_EQ(parsed.data().request_case(), number == 0   ? generated::rux::rrtest::Probe_Call::kEcho
                                            : number == 1 ? generated::rux::rrtest::Probe_Call::kScale
                                                          : generated::rux::rrtest::Probe_Call::kPing);
  }
}

// The deadline is the system clock's time of the send plus the call's time-out, from the reply time
// or the property alike.
TEST(Client, RequestCarriesTheDeadlineOfItsCall) {
  ScriptedServer server;
  const auto systemNow = [] {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  };
  for (const auto& [qos, properties] : std::vector<std::pair<QoSList, Corla::Properties>>{
           {{std::make_shared<ReplyTime>(3s)}, {}}, {{}, {{"rux.rr.callTimeoutSec", "3"}}}}) {
    auto client = makeClient(server.uri(), qos, properties);
    const double before = systemNow();
    auto result = client->Echo("x");
    const double after = systemNow();
    auto request = server.next();
    ASSERT_TRUE(request);
    Probe_Request parsed;
    ASSERT_TRUE(parsed.ParseFromString(request->at(3)));
    ASSERT_TRUE(parsed.header().has_deadline());
    EXPECT_GE(parsed.header().deadline(), before + 3 - 1e-6);
    EXPECT_LE(parsed.header().deadline(), after + 3 + 1e-6);
  }
}

TEST(Client, TurnsRepliesIntoResultsOrTheExceptionsTheyName) {
  auto withEcho = [](const std::string& retval) {
    return [retval](generated::rux::rrtest::Probe_Return& data) { data.mutable_echo()->set_retval(retval); };
  };
  ReplyHeader bare;
  bare.set_completion_code(6);
  bare.set_message("No such service");
  struct Case {
    const char* what;
    std::string payload;
    std::string expected;
    bool plain = false;  // call Plain, which declares no exception
  } cases[] = {
      {"result", replyBytes(0, std::nullopt, withEcho("R")), "value:R"},
      {"no data", replyBytes(0), "value:"},
      {"another method's result", replyBytes(0, std::nullopt, [](auto& d) { d.mutable_ping()->set_retval("P"); }),
       "value:"},
      {"carried KravException",
       replyBytes(0, std::nullopt, [](auto& d) { d.mutable_echo()->mutable_exkravexception()->set_desc("jammed"); }),
       "KravException:jammed|::kravif::KravException"},
      {"code 4", replyBytes(4, "missing request frame"), "CorlaException:Code:4 Message:missing request frame"},
      {"code 6 without text", replyBytes(6), "CorlaException:Code:6 Message:Unknown error message"},
      {"code 7", replyBytes(7, "boom"), "UnhandledRemoteException:Code:7 Message:boom"},
      {"code 8", replyBytes(8), "DataEntityNullException:Code:8 Message:Unknown error message"},
      {"code 9", replyBytes(9, "type hash mismatch"), "HashMismatchException:Code:9 Message:type hash mismatch"},
      {"code 10", replyBytes(10, "too late"), "TimeoutException:Code:10 Message:too late"},
      {"bare reply header", bare.SerializeAsString(), "CorlaException:Code:6 Message:No such service"},
      {"result of a method without exception",
       replyBytes(0, std::nullopt, [](auto& d) { d.mutable_plain()->set_retval("Q"); }), "value:Q", true},
  };
  ScriptedServer server;
  auto client = makeClient(server.uri());
  for (const auto& c : cases) {
    auto result = c.plain ? client->Plain("x") : client->Echo("x");
    auto request = server.next();
    ASSERT_TRUE(request) << c.what;
    server.reply(*request, c.payload);
    EXPECT_EQ(outcome(result), c.expected) << c.what;
  }
}

// A reply the client cannot use is dropped and leaves the request waiting for its real reply.
TEST(Client, DropsMalformedRepliesAndStillMatchesTheRealOne) {
  ScriptedServer server;
  auto client = makeClient(server.uri());
  const std::string good = replyBytes(0, std::nullopt, [](auto& d) { d.mutable_echo()->set_retval("real"); });
  struct Case {
    const char* what;
    std::function<Frames(std::int32_t sequence)> frames;
  } cases[] = {
      {"7-byte frame 0",
       [&](std::int32_t s) {
         return Frames{"1234567", requestHeader(s, {}), good};
       }},
      {"frame 0 alone", [&](std::int32_t) { return Frames{serviceFrame("Probe")}; }},
      {"header that does not parse",
       [&](std::int32_t) {
         return Frames{serviceFrame("Probe"), "\xff\xff", good};
       }},
      {"header alone",
       [&](std::int32_t s) {
         return Frames{serviceFrame("Probe"), requestHeader(s, {})};
       }},
      {"header without sequence number",
       [&](std::int32_t) {
         return Frames{serviceFrame("Probe"), "", good};
       }},
      {"payload that is no reply",
       [&](std::int32_t s) {
         return Frames{serviceFrame("Probe"), requestHeader(s, {}), "\xff\xff"};
       }},
      {"reply to no pending request",
       [&](std::int32_t s) {
         return Frames{serviceFrame("Probe"), requestHeader(s + 100, {}), good};
       }},
  };
  for (const auto& c : cases) {
    auto result = client->Echo("x");
    auto request = server.next();
    ASSERT_TRUE(request) << c.what;
    server.answer(*request, c.frames(headerOf(*request).sequence_number()));
    server.reply(*request, good);
    EXPECT_EQ(outcome(result), "value:real") << c.what;
  }
}

// A server that floods the client with replies it cannot use gets a few log lines a second, and the
// next line written says how many were left out.
TEST(Client, MalformedRepliesAreLoggedWithinABudget) {
  ruxps::LogCapture log;
  ScriptedServer server;
  auto client = makeClient(server.uri());
  auto result = client->Echo("x");
  auto request = server.next();
  ASSERT_TRUE(request);
  const Frames junk{"1234567", requestHeader(headerOf(*request).sequence_number(), {}), "junk"};
  for (int i = 0; i < 2000; ++i) server.answer(*request, junk);
  std::this_thread::sleep_for(1100ms);
  server.answer(*request, junk);
  const std::string text = "ClientAsync: expecting topic id frame to be at least 8 bytes ";
  const std::size_t lines = log.linesUntilSummarised(text);
  EXPECT_GT(lines, 0u) << "no line says how many were suppressed";
  EXPECT_LE(lines, 40u);
}

TEST(Client, ReplyOfAnotherTransportVersionFailsEveryPendingRequest) {
  ScriptedServer server;
  auto client = makeClient(server.uri());
  auto first = client->Echo("1");
  auto second = client->Echo("2");
  auto request = server.next();
  ASSERT_TRUE(request && server.next());
  server.answer(*request,
                {frame0WithVersion(2), requestHeader(headerOf(*request).sequence_number(), {}), replyBytes(0)});
  EXPECT_EQ(outcome(first), "CorlaException:Client disconnected");
  EXPECT_EQ(outcome(second), "CorlaException:Client disconnected");
}

// Only a reply time or a positive "rux.rr.callTimeoutSec" starts the time-out task (a thread beside
// the client's executor thread); a request without reply then fails within about a second of it.
TEST(Client, CallTimeOutComesFromTheReplyTimeOrTheProperty) {
  ScriptedServer server;     // never answers
  makeClient(server.uri());  // the transport's own threads exist from here on
  struct Case {
    const char* what;
    QoSList qos;
    Corla::Properties properties;
    std::size_t threads;
  } cases[] = {
      {"nothing", {}, {}, 1},
      {"property 0", {}, {{"rux.rr.callTimeoutSec", "0"}}, 1},
      {"negative property", {}, {{"rux.rr.callTimeoutSec", "-5"}}, 1},
      {"property beyond any time-out", {}, {{"rux.rr.callTimeoutSec", "9223372036854775807"}}, 1},  // saturates
      {"property", {}, {{"rux.rr.callTimeoutSec", "3"}}, 2},
      {"reply time", {std::make_shared<ReplyTime>(500ms)}, {}, 2},
  };
  // Every client is kept until the table ends: a thread of one destroyed earlier may still be
  // leaving while the next is counted.
  std::vector<decltype(makeClient(server.uri()))> clients;
  for (const auto& c : cases) {
    const std::size_t before = threadCount();
    clients.push_back(makeClient(server.uri(), c.qos, c.properties));
    EXPECT_EQ(threadCount() - before, c.threads) << c.what;
  }
  clients.clear();

  struct Timing {
    const char* what;
    QoSList qos;
    Corla::Properties properties;
    std::chrono::milliseconds atLeast;
  } timings[] = {
      {"property of 1 s", {}, {{"rux.rr.callTimeoutSec", "1"}}, 1000ms},
      {"reply time of 300 ms wins over the property",
       {std::make_shared<ReplyTime>(300ms)},
       {{"rux.rr.callTimeoutSec", "1"}},
       300ms},
  };
  for (const auto& t : timings) {
    auto client = makeClient(server.uri(), t.qos, t.properties);
    const auto start = std::chrono::steady_clock::now();
    auto result = client->Echo("x");
    EXPECT_EQ(outcome(result), "TimeoutException:timeout") << t.what;
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_GE(elapsed, t.atLeast) << t.what;
    EXPECT_LT(elapsed, t.atLeast + 1500ms) << t.what;
  }
}

TEST(Client, SynchronousCallGivesUpAfterTheReplyTime) {
  ScriptedServer server;
  auto client = makeClient<rrtest::ProbeSync>(server.uri(), {std::make_shared<ReplyTime>(200ms)});
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(outcomeOf([&] { return client->Echo("x"); }), "TimeoutException:timeout");
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_GE(elapsed, 200ms);
  EXPECT_LT(elapsed, 1500ms);
}

// A synchronous call that gave up is answered late, while the next call of the same thread waits:
// the late reply completes nothing but its own call, and the waiting call gets its own reply.
TEST(Client, LateReplyOfAnAbandonedSynchronousCallAnswersNoLaterCall) {
  ScriptedServer server;
  auto client = makeClient<rrtest::ProbeSync>(server.uri(), {std::make_shared<ReplyTime>(300ms)});
  const auto reply = [](const char* text) {
    return replyBytes(0, std::nullopt, [text](auto& d) { d.mutable_echo()->set_retval(text); });
  };
  std::string first, second;
  std::thread caller([&] {  // both calls on one thread
    first = outcomeOf([&] { return client->Echo("first"); });
    second = outcomeOf([&] { return client->Echo("second"); });
  });
  auto firstRequest = server.next();
  auto secondRequest = server.next();  // sent once the first call has given up
  if (firstRequest && secondRequest) {
    server.reply(*firstRequest, reply("late"));
    std::this_thread::sleep_for(100ms);  // the late reply is taken in before the awaited one comes
    server.reply(*secondRequest, reply("second"));
  }
  caller.join();
  ASSERT_TRUE(firstRequest && secondRequest);
  EXPECT_EQ(first, "TimeoutException:timeout");
  EXPECT_EQ(second, "value:second");
}

// Synchronous callers on several threads share one client: one of them reads the replies while it
// waits, for the others too, and hands the reading on as its own call ends. Each call gets its own
// reply, none waits until it gives up, and the client's asynchronous side still reads afterwards.
TEST(Client, SynchronousCallersOfOneClientEachGetTheirOwnReply) {
  ScriptedServer server;
  std::atomic<bool> serving{true};
  std::thread answering([&] {  // echoes every request, in the order they come
    while (serving) {
      if (auto request = server.next(50ms)) {
        Probe_Request call;
        ASSERT_TRUE(call.ParseFromString(request->at(3)));
        const std::string text = call.data().echo().text();
        server.reply(*request, replyBytes(0, std::nullopt, [&](auto& d) { d.mutable_echo()->set_retval(text); }));
      }
    }
  });
  auto client = makeClient<rrtest::ProbeSync>(server.uri(), {std::make_shared<ReplyTime>(10s)});
  std::vector<std::thread> callers;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 4; ++t) {
    callers.emplace_back([&, t] {
      for (int call = 0; call < 300; ++call) {
        const std::string text = std::to_string(t) + "/" + std::to_string(call);
        if (outcomeOf([&] { return client->Echo(text); }) != "value:" + text) ++wrong;
      }
    });
  }
  for (auto& caller : callers) caller.join();
  EXPECT_EQ(wrong, 0);
  // Alone again, a caller still gets its reply.
  EXPECT_EQ(outcomeOf([&] { return client->Echo("last"); }), "value:last");
  serving = false;
  answering.join();
}

// Closing the client ends a synchronous call that waits for its reply, reading the replies itself,
// at once. Losing its server does not: the request sent may still reach a server (see the link-cut
// test), so the call ends at its reply time, when a server would refuse it.
TEST(Client, CloseOrDisconnectionEndsAWaitingSynchronousCall) {
  for (const bool closing : {true, false}) {
    SCOPED_TRACE(closing ? "close" : "disconnection");
    auto server = std::make_unique<ScriptedServer>();  // never answers
    const auto replyTime = closing ? 60s : 1s;
    auto client = makeClient<rrtest::ProbeSync>(server->uri(), {std::make_shared<ReplyTime>(replyTime)});
    std::string result;
    const auto start = std::chrono::steady_clock::now();
    std::thread caller([&] { result = outcomeOf([&] { return client->Echo("x"); }); });
    ASSERT_TRUE(server->next());
    std::this_thread::sleep_for(50ms);  // the caller waits by now, or soon: either way its call ends
    if (closing) {
      client->close();
    } else {
      server.reset();
    }
    caller.join();
    EXPECT_EQ(result, closing ? "CorlaException:Client disconnected" : "TimeoutException:timeout");
    EXPECT_LT(std::chrono::steady_clock::now() - start, closing ? 10s : replyTime + 2s);
  }
}

// Listeners hear of the changes after they were added: here the server goes (pending requests fail)
// and comes back on the same port (requests work again).
TEST(Client, DisconnectionFailsPendingRequestsAndTellsTheListeners) {
  auto server = std::make_unique<ScriptedServer>();
  const std::string endpoint = server->endpoint();
  Connections connections;  // outlives the client, which may call it until it closes
  auto client = makeClient(server->uri());
  auto connected = client->asyncConnect();
  ASSERT_EQ(connected.wait_for(boost::chrono::seconds(10)), boost::future_status::ready);
  EXPECT_EQ(client->asyncConnect().wait_for(boost::chrono::seconds(0)), boost::future_status::ready);
  client->registerConnectionListener(connections.listener());

  auto pending = client->Echo("x");
  ASSERT_TRUE(server->next());
  server.reset();
  EXPECT_EQ(outcome(pending), "CorlaException:Client disconnected");
  ASSERT_TRUE(connections.waitFor(false));

  server = std::make_unique<ScriptedServer>(endpoint);
  ASSERT_TRUE(connections.waitFor(true));
  auto again = client->Echo("again");
  auto request = server->next();
  ASSERT_TRUE(request);
  server->reply(*request, replyBytes(0, std::nullopt, [](auto& d) { d.mutable_echo()->set_retval("back"); }));
  EXPECT_EQ(outcome(again), "value:back");
}

// A call made while the connection is down (as right after a server restart) waits for it within
// its time-out: sent once the server is back, or failed with "timeout" and never sent when it is
// not back in time. Asynchronous and synchronous calls alike.
TEST(Client, CallWhileDisconnectedWaitsForTheConnectionWithinItsTimeOut) {
  auto server = std::make_unique<ScriptedServer>();
  const std::string endpoint = server->endpoint();
  const QoSList replyTime{std::make_shared<ReplyTime>(1500ms)};
  Connections connections;  // outlives the clients, which may call it until they close
  auto client = makeClient(server->uri(), replyTime);
  auto sync = makeClient<rrtest::ProbeSync>(server->uri(), replyTime);
  ASSERT_EQ(client->asyncConnect().wait_for(boost::chrono::seconds(10)), boost::future_status::ready);
  client->registerConnectionListener(connections.listener());
  auto answerEchoes = [&](int count) {
    for (int i = 0; i < count; ++i) {
      auto request = server->next();
      ASSERT_TRUE(request);
      Probe_Request parsed;
      ASSERT_TRUE(parsed.ParseFromString(request->at(3)));
      server->reply(*request, replyBytes(0, std::nullopt, [&](auto& d) {
        d.mutable_echo()->set_retval("back:" + parsed.data().echo().text());
      }));
    }
  };
  server.reset();
  ASSERT_TRUE(connections.waitFor(false));
  std::this_thread::sleep_for(100ms);  // the synchronous client's connection is down too by now

  auto waiting = client->Echo("async");
  std::string synchronous;
  std::thread caller([&] { synchronous = outcomeOf([&] { return sync->Echo("sync"); }); });
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(waiting.is_ready());
  server = std::make_unique<ScriptedServer>(endpoint);
  answerEchoes(2);
  caller.join();
  EXPECT_EQ(outcome(waiting), "value:back:async");
  EXPECT_EQ(synchronous, "value:back:sync");

  server.reset();
  ASSERT_TRUE(connections.waitFor(false));
  auto late = client->Echo("late");
  EXPECT_EQ(outcome(late, 5s), "TimeoutException:timeout");
  server = std::make_unique<ScriptedServer>(endpoint);
  ASSERT_TRUE(connections.waitFor(true));
  EXPECT_FALSE(server->next(300ms));
}

TEST(Client, OneConnectWaitAtATime) {
  std::string uri;
  {
    ScriptedServer gone;  // a port that nobody listens on any more
    uri = gone.uri();
  }
  auto client = makeClient(uri);
  auto first = client->asyncConnect();
  EXPECT_EQ(outcomeOf([&] {
              client->asyncConnect();
              return std::string();
            }),
            "CorlaException:Connect called with already set promise");
  EXPECT_EQ(first.wait_for(boost::chrono::milliseconds(0)), boost::future_status::timeout);
}

TEST(Client, CloseFailsPendingRequestsAndRefusesLaterOnes) {
  ScriptedServer server;
  auto client = makeClient(server.uri());
  auto pending = client->Echo("x");
  ASSERT_TRUE(server.next());
  client->close();
  EXPECT_EQ(outcome(pending), "CorlaException:Client disconnected");
  EXPECT_EQ(outcomeOf([&] { return client->Echo("y").get(); }), "IllegalStateException:ClientAsync closed");
  EXPECT_EQ(outcomeOf([&] {
              client->asyncConnect();
              return std::string();
            }),
            "IllegalStateException:ClientAsync closed");
  client->close();
  EXPECT_NO_THROW(client->registerConnectionListener([](bool) {})());
  EXPECT_TRUE(client->getCorla());
}

// Calls racing with close either fail at once or fail as pending: none is left waiting (no time-out
// is in force here, so one left in the table would wait for ever).
TEST(Client, CallsRacingWithCloseAllComplete) {
  ScriptedServer server;  // never answers
  auto client = makeClient(server.uri());
  std::mutex mutex;
  std::vector<vantor::corla::future<std::string>> admitted;
  std::atomic<bool> refused{false};
  std::vector<std::thread> callers;
  for (int t = 0; t < 4; ++t) {
    callers.emplace_back([&] {
      for (int call = 0; call < 200 && !refused; ++call) {
        try {
          auto result = client->Echo("x");
          std::lock_guard<std::mutex> lock(mutex);
          admitted.push_back(std::move(result));
        } catch (const vantor::corla::IllegalStateException&) {
          refused = true;
        } catch (const vantor::corla::CorlaException&) {  // the send queue is full for a moment
        }
        std::this_thread::sleep_for(100us);
      }
    });
  }
  // Closed once calls are being admitted, while the callers go on: a fixed wait could end before
  // any caller's first call on a loaded machine.
  const auto until = std::chrono::steady_clock::now() + 5s;
  for (bool started = false; !started && std::chrono::steady_clock::now() < until;) {
    std::this_thread::sleep_for(1ms);
    std::lock_guard<std::mutex> lock(mutex);
    started = admitted.size() >= 4;
  }
  client->close();
  for (auto& caller : callers) caller.join();
  ASSERT_FALSE(admitted.empty());
  for (auto& result : admitted) ASSERT_EQ(outcome(result, 5s), "CorlaException:Client disconnected");
}

// From a connection listener (the transport's poller thread) and from a continuation (the client's
// own thread), closing or even destroying the client neither deadlocks nor ends the process.
TEST(Client, ClosesFromItsOwnCallbacks) {
  {
    ScriptedServer gone;
    std::promise<std::string> closed;
    auto client = makeClient(gone.uri());
    ASSERT_EQ(client->asyncConnect().wait_for(boost::chrono::seconds(10)), boost::future_status::ready);
    client->registerConnectionListener([&](bool) {
      client->close();
      closed.set_value(outcomeOf([&] { return client->Echo("y").get(); }));
    });
    gone.close();
    auto result = closed.get_future();
    ASSERT_EQ(result.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(result.get(), "IllegalStateException:ClientAsync closed");
  }
  {
    ScriptedServer server;
    std::promise<std::string> destroyed;
    auto client = makeClient(server.uri());
    auto chained = client->Echo("x").then([&](vantor::corla::future<std::string> done) {
      client.reset();
      destroyed.set_value(done.get());
    });
    auto request = server.next();
    ASSERT_TRUE(request);
    server.reply(*request, replyBytes(0, std::nullopt, [](auto& d) { d.mutable_echo()->set_retval("last"); }));
    auto result = destroyed.get_future();
    ASSERT_EQ(result.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(result.get(), "last");
  }
}

TEST(Client, RefusedArgumentsSendNothing) {
  ScriptedServer server;
  auto client = makeClient(server.uri());
  EXPECT_EQ(outcomeOf([&] { return client->Store(nullptr).get(); }),
            "DataEntityNullException:Parameter sample is NULL");
  EXPECT_EQ(outcomeOf([&] { return client->Select(static_cast<rrtest::Mode>(5)).get(); }),
            "std::exception:Parameter mode: 5 is not a value of its enumeration");
  auto sent = client->Select(rrtest::Mode::busy);
  auto request = server.next();
  ASSERT_TRUE(request);
  EXPECT_EQ(headerOf(*request).sequence_number(), 0);  // the first request that left
  Probe_Request parsed;
  ASSERT_TRUE(parsed.ParseFromString(request->at(3)));
  EXPECT_EQ(parsed.data().select().mode(), generated::rux::rrtest::busy);
}

TEST(Client, StructureOfAnotherBindingIsSentMemberByMember) {
  ScriptedServer server;
  auto client = makeClient(server.uri());
  auto sample = std::make_shared<OtherSample>();
  sample->setValue(4.25);
  sample->setLabel("foreign");
  auto result = client->Store(sample);
  auto request = server.next();
  ASSERT_TRUE(request);
  Probe_Request parsed;
  ASSERT_TRUE(parsed.ParseFromString(request->at(3)));
  EXPECT_EQ(parsed.data().store().sample().value(), 4.25);
  EXPECT_EQ(parsed.data().store().sample().label(), "foreign");
}

// A synchronous call on the poller thread could never read its reply; it fails at once and sends
// nothing instead of blocking every entity of the transport.
TEST(Client, SynchronousCallOnThePollerThreadFailsAtOnce) {
  auto server = std::make_unique<ScriptedServer>();
  const std::string endpoint = server->endpoint();
  std::mutex mutex;
  std::condition_variable called;
  std::vector<std::string> outcomes;
  auto client = makeClient<rrtest::ProbeSync>(server->uri());
  ASSERT_EQ(client->asyncConnect().wait_for(boost::chrono::seconds(10)), boost::future_status::ready);
  client->registerConnectionListener([&](bool) {
    const std::string refused = outcomeOf([&] { return client->Echo("x"); });
    std::lock_guard<std::mutex> lock(mutex);
    outcomes.push_back(refused);
    called.notify_all();
  });
  server.reset();  // the listener is told on the poller thread: disconnected, then connected again
  server = std::make_unique<ScriptedServer>(endpoint);
  std::unique_lock<std::mutex> lock(mutex);
  ASSERT_TRUE(called.wait_for(lock, 10s, [&] { return outcomes.size() >= 2; }));
  for (const auto& refused : outcomes) {
    EXPECT_EQ(refused.rfind("IllegalStateException:Synchronous call on the rux transport's poller thread", 0), 0u)
        << refused;
  }
  EXPECT_FALSE(server->next(200ms));
}

// With no server up the transport drops a request rather than hold it for a server that may come
// later; the call fails at once, also when no call time-out would ever end it.
TEST(Client, CallWithoutAServerFailsAtOnceWithoutATimeOut) {
  std::string uri;
  {
    ScriptedServer gone;
    uri = gone.uri();
  }
  auto client = makeClient(uri);
  auto result = client->Echo("x");
  EXPECT_EQ(outcome(result, 5s), "CorlaException:Client disconnected");
}
