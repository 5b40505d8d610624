// The serving side, driven frame by frame: a RuxServer with the Probe service registered through
// the binding library's exported factories, and a raw DEALER as its client.

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "probe_service.hpp"
#include "rrtest/rux/OtherRr.hpp"
#include "rrtest/rux/ProbeRr.hpp"
#include "vantor/corla/rr/ServerContext.hpp"
#include "vantor/corla/rux/RuxCorla.hpp"
#include "vantor/corla/rux/rr/RuxServer.hpp"
#include "wire.hpp"

using namespace rrtest::testing;
using generated::rux::rrtest::Probe_Call;
using vantor::corla::rux::detail::RuxCorla;
using vantor::corla::rux::detail::rr::RequestTypeHash;
using vantor::corla::rux::detail::rr::RuxServer;

namespace {

// Both hashes come from generated request types. Requests for Probe carry the first; the second is
// a real hash of another interface, so a request that carries it is well formed and is refused
// only because the hash does not match.
constexpr std::uint32_t kProbeTypeHash = RequestTypeHash<generated::rux::rrtest::Probe_Request>::value;
constexpr std::uint32_t kOtherHash = RequestTypeHash<generated::rux::rrtest::Other_Request>::value;

// One server with one registered service and one raw client joined to it. Members are built in
// declaration order and the order matters: server takes corla, and client connects to the endpoint
// that server reports. Destruction runs the other way, so the client goes before the server.
struct Served {
  // Port 0 lets the system pick a free port, so several servers can run at once. The real address
  // is known only after the bind, which is why the client asks server.endpoint() for it instead of
  // reusing the string.
  explicit Served(std::shared_ptr<vantor::corla::rr::RrEntity> implementation, const std::string& traitsName)
      : server("rux.rr://127.0.0.1:0", corla), client(server.endpoint()) {
    server.registerService("rrtest", traitsName, implementation, "Probe");
  }

  // Sends service name, header and request as three frames and waits for the reply. When none
  // comes it returns a default Answer without recording a failure, so it is the caller's checks on
  // the answer that must notice.
  Answer call(const std::string& request, std::optional<std::uint32_t> typeHash = kProbeTypeHash) {
    auto reply = client.call({serviceFrame("Probe"), requestHeader(++sequence, typeHash), request});
    if (!reply) return {};
    EXPECT_EQ(reply->size(), 3u);
    RuxHeader header;
    EXPECT_TRUE(header.ParseFromString(reply->at(1)));
    // The reply must carry the number of the request just sent. The counter is raised before
    // sending and nothing else touches it during the wait, so it still holds that number: 1 for
    // the first call, 2 for the second.
    EXPECT_EQ(header.sequence_number(), sequence);
    return parseAnswer(reply->back());
  }

  std::shared_ptr<RuxCorla> corla = std::make_shared<RuxCorla>();
  RuxServer server;
  RawClient client;
  // Tests that build their own frames raise this same counter, so their numbers and those of
  // call() form one rising series.
  std::int32_t sequence = 0;
};

// Reads the result by reflection, so one helper serves methods with different reply types. The
// method must be spelled as the field is declared, "Echo" and not the lower-case accessor name,
// because FindFieldByName gives null for a name it does not know.
std::string retval(const Answer& answer, const std::string& method) {
  // A refused or unanswered call gives this text, so a comparison fails with a readable difference
  // and the absent data is never dereferenced.
  if (!answer.data) return "<no data>";
  const auto* field = answer.data->GetDescriptor()->FindFieldByName(method);
  const auto& out = answer.data->GetReflection()->GetMessage(*answer.data, field);
  return out.GetReflection()->GetString(out, out.GetDescriptor()->FindFieldByName("retval"));
}

}  // namespace

// All cases go through one server and one client, each refusal followed by an ordinary echo. A
// request that left the connection or the dispatcher in a bad state would therefore show up at
// once, under the name of the case that caused it.
TEST(Dispatcher, RefusesMalformedRequestsWithTheirCodes) {
  Served served(std::make_shared<AsyncProbeService>(), "rrtest_AsyncProbe");

  Probe_Call emptyCall;
  Probe_Call echoWithoutText;
  // Touching the sub-message marks Echo as the chosen method while its text stays unset, so the
  // method is known and only its argument is missing.
  echoWithoutText.mutable_echo();
  const std::string requestHeaderField = field(1, "");
  // In protobuf's encoding 0x08 is the tag of field 1 as a varint (1 << 3 | 0) and 0x07 is its
  // value. Raw bytes can carry a number that has no enumerator.
  const std::string selectOutOfRange = field(7, std::string("\x08\x07", 2));  // mode = 7
  // Protobuf accepts field numbers it does not know, so this request parses. No known method is
  // set in it, and it ends like the empty call, with code 6 and not with the parsing error's code
  // 4.
  const std::string unknownMethod = field(99, "");

  struct Case {
    const char* what;
    Frames frames;  // after frame 0 and the header
    std::optional<std::uint32_t> typeHash;
    int code;
    // Compared as an optional: nullopt requires that the reply has no message at all, which is
    // stricter than an empty text.
    std::optional<std::string> message;
  } cases[] = {
      {"no request frame", {}, kProbeTypeHash, 4, "missing request frame"},
      {"another interface's type hash", {echoRequest("x")}, kOtherHash, 9, "type hash mismatch"},
      {"bytes that do not parse", {"\xff\xff\xff"}, kProbeTypeHash, 4, "Invalid Request: Request parsing failed"},
      {"request without call", {requestHeaderField}, kProbeTypeHash, 4, "Invalid Request: Request parsing failed"},
      {"argument missing",
       {probeRequest(echoWithoutText)},
       kProbeTypeHash,
       4,
       "Invalid Request: Request parsing failed"},
      {"enumeration value outside the enumeration",
       {requestHeaderField + field(2, selectOutOfRange)},
       kProbeTypeHash,
       4,
       "Invalid Request: Request parsing failed"},
      {"empty call", {probeRequest(emptyCall)}, kProbeTypeHash, 6, std::nullopt},
      {"unknown method", {requestHeaderField + field(2, unknownMethod)}, kProbeTypeHash, 6, std::nullopt},
  };
  for (const auto& c : cases) {
    Frames frames{serviceFrame("Probe"), requestHeader(++served.sequence, c.typeHash)};
    // For the case without a request frame this adds nothing, so only the service name and the
    // header go out.
    frames.insert(frames.end(), c.frames.begin(), c.frames.end());
    auto reply = served.client.call(frames);
    // The lines below dereference the reply, so a missing one has to end the test here.
    ASSERT_TRUE(reply) << c.what;
    const Answer answer = parseAnswer(reply->back());
    EXPECT_EQ(answer.code, c.code) << c.what;
    EXPECT_EQ(answer.message, c.message) << c.what;
    EXPECT_FALSE(answer.data) << c.what;
    // Whatever the refused request left unread, the next one is served.
    EXPECT_EQ(retval(served.call(echoRequest("after")), "Echo"), "Echo:after") << c.what;
  }
}

// A request that arrives after the deadline in its header is refused with code 10 and never reaches
// the implementation; one before its deadline, or without one, is served.
TEST(Dispatcher, RefusesARequestWhoseDeadlinePassedWithoutExecutingIt) {
  struct CountingProbe : SyncProbe {
    std::string Echo(const std::string& text) override {
      ++echoes;
      return SyncProbe::Echo(text);
    }
    // The server's side raises it while the test's thread reads it, hence atomic.
    std::atomic<int> echoes{0};
  };
  auto implementation = std::make_shared<CountingProbe>();
  Served served(implementation, "rrtest_Probe");
  // Deadlines are wall-clock seconds since the epoch, with fractions. The clock is read once for
  // all cases, so the 30 s margin must cover the whole loop up to that case.
  const double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  struct Case {
    const char* what;
    // A deadline of 0.0 and no deadline are different inputs: the first is a time long past and is
    // refused, the second means no limit.
    std::optional<double> deadline;
    int code;
  } cases[] = {
      {"passed 2 s ago", now - 2, 10},
      {"passed long ago", 0.0, 10},
      {"in 30 s", now + 30, 0},
      {"none", std::nullopt, 0},
  };
  for (const auto& c : cases) {
    generated::rux::rrtest::Probe_Request request;
    // Creates the header even when no deadline follows, so the last case sends a header that lacks
    // only its deadline.
    request.mutable_header();
    if (c.deadline) request.mutable_header()->set_deadline(*c.deadline);
    request.mutable_data()->mutable_echo()->set_text(c.what);
    // The counter runs on across cases, so each one checks the difference: 1 when served, 0 when
    // refused. The reply alone could not show that a refused request was left unexecuted.
    const int before = implementation->echoes;
    const Answer answer = served.call(request.SerializeAsString());
    EXPECT_EQ(answer.code, c.code) << c.what;
    EXPECT_EQ(implementation->echoes - before, c.code == 0 ? 1 : 0) << c.what;
    if (c.code == 10) {
      // Searching backwards from position 0 can match only at the start, so this is a prefix test.
      // The rest of the message is left unchecked.
      EXPECT_EQ(answer.message.value_or("").rfind("Request not executed: its deadline passed ", 0), 0u) << c.what;
      EXPECT_FALSE(answer.data) << c.what;
    } else {
      EXPECT_EQ(retval(answer, "Echo"), std::string("Echo:") + c.what);
    }
  }
}

// An absent hash and a hash of 0 both pass, whereas a non-zero hash of another interface is
// refused with code 9.
TEST(Dispatcher, ServesRequestsWithoutOrWithZeroTypeHash) {
  Served served(std::make_shared<AsyncProbeService>(), "rrtest_AsyncProbe");
  EXPECT_EQ(retval(served.call(echoRequest("none"), std::nullopt), "Echo"), "Echo:none");
  EXPECT_EQ(retval(served.call(echoRequest("zero"), 0u), "Echo"), "Echo:zero");
}

// What an implementation's outcome becomes in the reply, for asynchronous implementations and for
// synchronous ones behind the adapter.
TEST(Dispatcher, RepliesWithTheImplementationsOutcome) {
  // The request text also steers the probe: its prefix selects whether the implementation returns,
  // raises or completes later.
  struct Case {
    const char* request;
    const char* method;  // Echo declares KravException, Plain does not
    int code;
    std::string result;  // retval, "krav:<desc>" for a carried KravException, or the message text
  };
  // The same raised KravException ends in two ways. Echo declares it, so the reply has code 0 and
  // carries the exception as data; Plain does not, so the reply has code 7 and only the
  // exception's type name as its message.
  const Case both[] = {
      {"hello", "Echo", 0, "Echo:hello"},
      {"krav:door jammed", "Echo", 0, "krav:door jammed"},
      {"krav:door jammed", "Plain", 7, "::kravif::KravException"},
      {"kravimpl:passed on", "Echo", 0, "krav:passed on"},
      {"corla:wrong type", "Echo", 7, "wrong type"},
      {"int", "Echo", 7, "Unknown"},
  };
  const Case asyncOnly[] = {
      {"error:boom", "Echo", 7, "boom"},
      {"raise:refused", "Echo", 7, "refused"},  // raised instead of returning a future
      {"broken", "Echo", 7, "The associated promise has been destructed prior to the associated state becoming ready."},
      {"later:done", "Echo", 0, "Echo:later:done"},
  };
  const Case syncOnly[] = {
      {"error:boom", "Echo", 7, "std::exception"},  // the adapter keeps neither type nor text
  };

  // Every case that expects code 0 calls Echo, so the success part reads the echo reply directly.
  // The ASSERT inside leaves only this lambda, and the remaining cases still run.
  auto check = [](Served& served, const Case& c) {
    Probe_Call call;
    if (std::string(c.method) == "Echo") {
      call.mutable_echo()->set_text(c.request);
    } else {
      call.mutable_plain()->set_text(c.request);
    }
    const Answer answer = served.call(probeRequest(call));
    EXPECT_EQ(answer.code, c.code) << c.method << " " << c.request;
    if (c.code != 0) {
      EXPECT_EQ(answer.message.value_or("<none>"), c.result) << c.request;
      EXPECT_FALSE(answer.data) << c.request;
      return;
    }
    ASSERT_TRUE(answer.data) << c.request;
    const auto& out = answer.data->echo();
    // The five characters of "krav:" mark an expected exception: "krav:door jammed" requires the
    // description "door jammed" and no return value. Otherwise the return value must be there and
    // the exception absent.
    if (c.result.rfind("krav:", 0) == 0) {
      EXPECT_FALSE(out.has_retval()) << c.request;
      EXPECT_EQ(out.exkravexception().desc(), c.result.substr(5)) << c.request;
    } else {
      EXPECT_EQ(out.retval(), c.result) << c.request;
      EXPECT_FALSE(out.has_exkravexception()) << c.request;
    }
  };

  Served async(std::make_shared<AsyncProbeService>(), "rrtest_AsyncProbe");
  for (const auto& c : both) check(async, c);
  for (const auto& c : asyncOnly) check(async, c);
  Served sync(std::make_shared<SyncProbe>(), "rrtest_Probe");
  for (const auto& c : both) check(sync, c);
  for (const auto& c : syncOnly) check(sync, c);
}

// A structure argument views the request in place, and an asynchronous implementation that keeps
// it until its future completes (here 30 ms later, on another thread) still reads it whole.
TEST(Dispatcher, StructureArgumentOutlivesTheCallWhileTheImplementationHoldsIt) {
  Served served(std::make_shared<AsyncProbeService>(), "rrtest_AsyncProbe");
  for (const char* label : {"now", "later:on another thread"}) {
    Probe_Call call;
    call.mutable_store()->mutable_sample()->set_value(2.5);
    call.mutable_store()->mutable_sample()->set_label(label);
    // Both members must come back, for example "Store:2.5,now", so a label read from released
    // memory would show as a mismatch.
    EXPECT_EQ(retval(served.call(probeRequest(call)), "Store"), std::string("Store:2.5,") + label);
  }
}

TEST(Dispatcher, InstallsTheServerContextForTheCall) {
  // Written on the server's thread and read by the test after the reply, which reaches it through
  // ZeroMQ's queues that ThreadSanitizer cannot see: the mutex makes the hand-over visible.
  struct ContextProbe : AsyncProbeService {
    // The context is looked up inside the call, where it is installed, and what it gives is stored
    // for the test to compare after the reply.
    vantor::corla::future<std::string> Ping() override {
      auto* context = vantor::corla::rr::ServerContextProvider::getAs<vantor::corla::rr::ServerContext<std::string>>();
      std::lock_guard<std::mutex> lock(mutex);
      corla = context ? context->getCorla() : nullptr;
      try {
        // An ordinary request has no AMI to create, so this must throw. The text is kept in a
        // member because the check is made on the test's thread.
        context->createAmi();
      } catch (const vantor::corla::IllegalStateException& e) {
        ami = e.what();
      }
      return AsyncProbeService::Ping();
    }
    std::mutex mutex;
    std::shared_ptr<vantor::corla::Corla> corla;
    std::string ami;
  };
  auto implementation = std::make_shared<ContextProbe>();
  Served served(implementation, "rrtest_AsyncProbe");
  Probe_Call call;
  call.mutable_ping();
  EXPECT_EQ(served.call(probeRequest(call)).code, 0);
  std::lock_guard<std::mutex> lock(implementation->mutex);
  EXPECT_EQ(implementation->corla, served.server.getCorla());
  EXPECT_EQ(implementation->ami, "Non AMI request");
}

// The registrant's pointer to the transport object may be a temporary, or be reset after the
// registration: the binding does not depend on it, and the context still gives the transport.
TEST(Registration, BindingDoesNotDependOnTheRegistrantsPointerToTheTransport) {
  struct ContextProbe : AsyncProbeService {
    vantor::corla::future<std::string> Ping() override {
      auto* context = vantor::corla::rr::ServerContextProvider::getAs<vantor::corla::rr::ServerContext<std::string>>();
      std::lock_guard<std::mutex> lock(mutex);
      corla = context ? context->getCorla() : nullptr;
      return AsyncProbeService::Ping();
    }
    std::shared_ptr<vantor::corla::Corla> seen() {
      std::lock_guard<std::mutex> lock(mutex);
      return corla;
    }
    // Written on the server's thread; the reply that orders it before the test's read passes
    // through ZeroMQ, which ThreadSanitizer does not see.
    std::mutex mutex;
    std::shared_ptr<vantor::corla::Corla> corla;
  };
  // Both rounds keep the transport object itself alive through the local corla; only the pointer
  // handed to the registration disappears. A binding that kept a reference to that pointer would
  // fail at the request below.
  for (const bool temporary : {true, false}) {
    auto corla = std::make_shared<RuxCorla>();
    RuxServer server("rux.rr://127.0.0.1:0", corla);
    RawClient client(server.endpoint());
    auto implementation = std::make_shared<ContextProbe>();
    if (temporary) {
      generated_rux_Server_registerService_rrtest_AsyncProbe(server, implementation, "Probe", nullptr,
                                                             std::shared_ptr<vantor::corla::Corla>(corla));
    } else {
      auto registrants = std::make_unique<std::shared_ptr<vantor::corla::Corla>>(corla);
      generated_rux_Server_registerService_rrtest_AsyncProbe(server, implementation, "Probe", nullptr, *registrants);
      // Emptied after the registration and before the first request, so the call has to work from
      // what the binding took for itself.
      registrants->reset();
    }
    Probe_Call call;
    call.mutable_ping();
    auto reply = client.call({serviceFrame("Probe"), requestHeader(1, kProbeTypeHash), probeRequest(call)});
    ASSERT_TRUE(reply) << (temporary ? "temporary" : "reset");
    EXPECT_EQ(parseAnswer(reply->back()).code, 0);
    EXPECT_EQ(implementation->seen(), corla) << (temporary ? "temporary" : "reset");
  }
}

TEST(Registration, RefusesAnImplementationOfTheWrongClass) {
  auto corla = std::make_shared<RuxCorla>();
  RuxServer server("rux.rr://127.0.0.1:0", corla);
  // The rows cover a synchronous binding given an asynchronous class, the reverse, null for each,
  // and another interface's binding. The message names the class that was required, not the one
  // that was passed.
  struct Case {
    const char* traitsName;
    std::shared_ptr<vantor::corla::rr::RrEntity> implementation;
    const char* text;
  } cases[] = {
      {"rrtest_Probe", std::make_shared<AsyncProbeService>(),
       "Invalid service implementation. Should be: ::rrtest::Probe"},
      {"rrtest_AsyncProbe", std::make_shared<SyncProbe>(),
       "Invalid service implementation. Should be: ::rrtest::AsyncProbe"},
      {"rrtest_Probe", nullptr, "Invalid service implementation. Should be: ::rrtest::Probe"},
      {"rrtest_AsyncProbe", nullptr, "Invalid service implementation. Should be: ::rrtest::AsyncProbe"},
      {"rrtest_AsyncOther", std::make_shared<AsyncProbeService>(),
       "Invalid service implementation. Should be: ::rrtest::AsyncOther"},
  };
  for (const auto& c : cases) {
    try {
      server.registerService("rrtest", c.traitsName, c.implementation, "Probe");
      // Reached only when the registration did not throw. An exception of some unrelated type is
      // not caught below and fails the test as well.
      ADD_FAILURE() << c.traitsName << " accepted it";
    } catch (const vantor::corla::CorlaException& e) {
      EXPECT_STREQ(e.what(), c.text);
    }
  }
  // Nothing was registered: the name is still free, and the fourth argument is never read.
  generated_rux_Server_registerService_rrtest_Probe(server, std::make_shared<SyncProbe>(), "Probe",
                                                    reinterpret_cast<void*>(0x1), server.getCorla());
  RawClient client(server.endpoint());
  auto reply = client.call({serviceFrame("Probe"), requestHeader(1, kProbeTypeHash), echoRequest("registered")});
  ASSERT_TRUE(reply);
  EXPECT_EQ(parseAnswer(reply->back()).data->echo().retval(), "Echo:registered");
}

TEST(Registration, BindingNamesItsServiceAndDescribesTheDefinition) {
  auto corla = std::make_shared<RuxCorla>();
  RuxServer server("rux.rr://127.0.0.1:0", corla);
  auto binding = std::make_shared<rrtest::rux::AsyncProbeImpl>(server, std::make_shared<AsyncProbeService>(), "Probe",
                                                               server.getCorla());
  // The checks go through the base class, so they show what code that knows only RuxRrEntity would
  // see.
  vantor::corla::rux::detail::rr::RuxRrEntity& entity = *binding;
  EXPECT_EQ(entity.serviceName(), "Probe");
  EXPECT_EQ(entity.serviceDescription(), rrtest::AsyncProbe::serviceDescription());
  // The definition names the interface Probe, although the class that supplies the description is
  // AsyncProbe.
  EXPECT_NE(entity.serviceDescription().find("<interface name=\"Probe\">"), std::string::npos);
}

// A binding whose server has gone: an implementation that completes later finds its continuation
// dropped, and nothing of the server is touched.
TEST(Dispatcher, LateCompletionAfterTheServerWentIsDropped) {
  // Held outside the block, so the implementation and its unfinished call outlive the server.
  auto implementation = std::make_shared<AsyncProbeService>();
  {
    Served served(implementation, "rrtest_AsyncProbe");
    EXPECT_EQ(retval(served.call(echoRequest("later:warm")), "Echo"), "Echo:later:warm");
    RawClient& client = served.client;
    // Sent by hand because Served::call has no way to shorten the wait, and this request is meant
    // to stay unanswered when the block closes.
    Frames frames{serviceFrame("Probe"), requestHeader(99, kProbeTypeHash), echoRequest("hold:200")};
    EXPECT_FALSE(client.call(frames, std::chrono::milliseconds(50)));  // taken, not answered yet
  }
  EXPECT_EQ(implementation.use_count(), 1);         // the binding went with its server
  // The count covers the two calls that completed off the server's thread: the warm-up and the
  // held one.
  EXPECT_EQ(implementation->joinCompleters(), 2u);  // it completes now, with no server
}

TEST(KravExceptionImpl, EveryCopyKeepsTheDescription) {
  kravif::rux::KravExceptionImpl::Message message;
  message.set_desc("jammed");
  const kravif::rux::KravExceptionImpl received(message);
  // Copying into the base type slices the object, so the description survives only if it is stored
  // in the base part and not just in the derived one.
  const kravif::KravException sliced = received;
  const kravif::rux::KravExceptionImpl copied = received;
  const kravif::rux::KravExceptionImpl fromBase(kravif::KravException("from base"));
  EXPECT_EQ(sliced.getDesc(), "jammed");
  EXPECT_EQ(copied.getDesc(), "jammed");
  EXPECT_EQ(fromBase.getDesc(), "from base");
  // The type name, not the description, is what() here. It is the same text that an undeclared
  // KravException leaves in a reply with code 7.
  EXPECT_STREQ(sliced.what(), "::kravif::KravException");
}
