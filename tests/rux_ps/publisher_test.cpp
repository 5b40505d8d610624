// Publishers, instance publishers and their factory, in this process against the real transport:
// what goes on the wire, the refusals and their texts, the publish time-out, the registration wait.
#include <atomic>
#include <future>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zmq.hpp>

#include "Fixture.hpp"
#include "LogCapture.hpp"
#include "Samples.hpp"
#include "corla/CorlaException.hpp"
#include "corla/rux/detail/ps/RuxPublisherDelegator.hpp"
#include "kupolix/rux/KupolixRuxEntities.hpp"
#include "kupolix/rux/KupolixRuxPubSub.hpp"
#include "rux.pb.h"
#include "vantor/corla/rux/RuxHelpers.hpp"
#include "vantor/corla/util/util.hpp"

namespace ruxps {
namespace {

using kupolix::AzrotSv;
using vantor::corla::CorlaException;
using vantor::corla::IllegalStateException;
using vantor::corla::TimeoutException;
using vantor::corla::rux::detail::createFrame0;

// A plain SUB socket on a publisher's endpoint, reading whole messages.
class RawSubscriber {
 public:
  // The filter is a prefix match on the first frame, so other topics on the same endpoint are not
  // delivered. Linger 0 drops pending outgoing data on close, so destroying the context is not
  // held up.
  RawSubscriber(const std::string& endpoint, const std::string& topicFrame) : socket_(context_, zmq::socket_type::sub) {
    socket_.set(zmq::sockopt::linger, 0);
    socket_.set(zmq::sockopt::subscribe, topicFrame);
    socket_.connect(endpoint);
  }

  // The next message, or none within `timeout`.
  std::vector<std::string> next(std::chrono::milliseconds timeout = 5s) {
    std::vector<std::string> frames;
    // The time-out matters for the first frame only: ZeroMQ delivers a multipart message as a
    // whole, so once one frame is here the rest are too. An expired wait gives an empty vector,
    // which callers take as "no message".
    socket_.set(zmq::sockopt::rcvtimeo, static_cast<int>(timeout.count()));
    zmq::message_t frame;
    if (!socket_.recv(frame)) return frames;
    frames.push_back(frame.to_string());
    while (socket_.get(zmq::sockopt::rcvmore)) {
      (void)socket_.recv(frame);
      frames.push_back(frame.to_string());
    }
    return frames;
  }

 private:
  // The context is declared before the socket, so it is destroyed after it. Terminating a context
  // blocks while one of its sockets is still open.
  zmq::context_t context_;
  zmq::socket_t socket_;
};

// Parses the middle of the three frames: topic, header, data. A wrong frame count or unparsable
// bytes fail the test without ending it. The size check keeps the index in range, and an empty
// message gives a default header.
vantor::corla::rux::rr::RuxHeader header(const std::vector<std::string>& message) {
  vantor::corla::rux::rr::RuxHeader parsed;
  EXPECT_EQ(message.size(), 3u);
  if (message.size() > 1) {
    EXPECT_TRUE(parsed.ParseFromString(message[1]));
  }
  return parsed;
}

// Waits (bounded) until `raw` receives what `pub` publishes, then reads everything away.
template <class T>
void connectRaw(ps::Publisher<T>& pub, RawSubscriber& raw, const T& sample) {
  // A new subscription takes effect some time after connecting, and messages sent before that are
  // lost, hence the repeated publishing. Once one arrives, the second loop reads until 100 ms pass
  // in silence, so the next message a test reads is one it published itself. If the deadline
  // passes, nothing is reported here and the caller's own checks must notice.
  for (auto until = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < until;) {
    pub.publish(-1.0, sample, 1s);
    if (!raw.next(50ms).empty()) break;
  }
  while (!raw.next(100ms).empty()) {
  }
}

TEST(PublisherWire, ThreeFramesWithTopicTypeSequenceAndSourceTime) {
  auto corla = std::make_shared<RuxCorla>();
  auto pub = publisher<AzrotSv>(*corla, kAnyPort + "/wire/status");
  const std::string topicFrame = createFrame0(vantor::corla::util::topicNameHash("/wire/status"));
  // The publisher has to exist first: it asked for port 0, and the transport knows the real port
  // only after binding.
  RawSubscriber raw(corla->boundEndpoint("tcp://127.0.0.1:0"), topicFrame);
  auto sample = pub->createDataEntity();
  samples::fill(*sample);
  connectRaw(*pub, raw, *sample);

  const double before = nowSeconds();
  pub->publish(*sample, 1s);
  const double after = nowSeconds();
  // These two calls cover both ends of the time-out range. Zero allows a single attempt, while the
  // largest value would overflow if it were simply added to the current time of a nanosecond
  // clock.
  pub->publish(12.5, *sample, 0ms);
  pub->publish(-7.0, *sample, std::chrono::milliseconds::max());

  // Declarators in one statement are initialised from left to right, so the three names follow the
  // order of publishing.
  const auto first = raw.next(), second = raw.next(), third = raw.next();
  ASSERT_EQ(first.size(), 3u);
  EXPECT_EQ(first[0], topicFrame);
  EXPECT_EQ(first[2], wire(*sample));
  const auto h1 = header(first), h2 = header(second), h3 = header(third);
  EXPECT_EQ(h1.topic_id_hash(), vantor::corla::util::topicNameHash("/wire/status"));
  // The hash is compared with a literal rather than computed again, so a change in how it is
  // derived shows up here.
  EXPECT_EQ(h1.type_hash(), 0x7756712fu);
  // Without an explicit source time the publisher stamps the sample itself, so the value must lie
  // between the two clock readings, give or take a millisecond.
  EXPECT_GE(h1.source_timestamp(), before - 0.001);
  EXPECT_LE(h1.source_timestamp(), after + 0.001);
  EXPECT_FALSE(h1.has_trace_context());
  // 12.5 and -7.0 have exact binary forms, so plain equality is enough. The negative value shows
  // that a given source time is passed on unchanged, even before the epoch.
  EXPECT_EQ(h2.source_timestamp(), 12.5);
  EXPECT_EQ(h3.source_timestamp(), -7.0);
  EXPECT_EQ(h2.sequence_number(), h1.sequence_number() + 1);
  EXPECT_EQ(h3.sequence_number(), h2.sequence_number() + 1);
}

TEST(PublisherWire, EntityOfAnotherBindingUsesUpASequenceNumberANegativeTimeOutDoesNot) {
  auto corla = std::make_shared<RuxCorla>();
  auto pub = publisher<kupolix::AzrotForwardMaskParam>(*corla, kAnyPort + "/wire/mask");
  RawSubscriber raw(corla->boundEndpoint("tcp://127.0.0.1:0"),
                    createFrame0(vantor::corla::util::topicNameHash("/wire/mask")));
  auto sample = pub->createDataEntity();
  samples::fill(*sample);
  connectRaw(*pub, raw, *sample);

  // Capturing starts after the connection loop, so the two refusals below are the only expected
  // source of errors.
  LogCapture log;
  pub->publish(*sample, 1s);
  testing_binding::MaskParam notRux;
  EXPECT_THAT([&] { pub->publish(notRux, 1s); },
              testing::ThrowsMessage<IllegalStateException>(
                  testing::StrEq("data type for instance or value is incorrect. Not a Rux supported type")));
  EXPECT_THAT([&] { pub->publish(*sample, -1ms); },
              testing::ThrowsMessage<CorlaException>(testing::StrEq("negative timeout given to publish")));
  pub->publish(*sample, 1s);

  const auto before = header(raw.next());
  const auto after = header(raw.next());
  // If the first sample has number n, the refused entity uses n+1, the negative time-out uses
  // none, and the last sample carries n+2. A receiver therefore sees a gap of one for the refused
  // entity.
  EXPECT_EQ(after.sequence_number(), before.sequence_number() + 2);
  EXPECT_THAT(log.texts(log4cplus::ERROR_LOG_LEVEL),
              testing::ElementsAre("data type for instance or value is incorrect. Not a Rux supported type",
                                   "negative timeout given to publish"));
}

TEST(PublisherWire, RefusesAnEntityWhoseRequiredMembersWereNeverSetNamingThem) {
  auto corla = std::make_shared<RuxCorla>();
  auto pub = publisher<AzrotSv>(*corla, kAnyPort + "/wire/incomplete");
  RawSubscriber raw(corla->boundEndpoint("tcp://127.0.0.1:0"),
                    createFrame0(vantor::corla::util::topicNameHash("/wire/incomplete")));
  auto complete = pub->createDataEntity();
  samples::fill(*complete);
  // Connecting with a complete sample first matters: without a live subscription, the later check
  // of what reaches the wire could not tell a refusal from a lost message.
  connectRaw(*pub, raw, *complete);

  LogCapture log;
  auto unset = pub->createDataEntity();  // no member set
  try {
    pub->publish(*unset, 1s);
    ADD_FAILURE() << "an incomplete entity was published";
  } catch (const CorlaException& e) {
    // Only the opening words and one nested member, written as a dotted path, are checked, so the
    // order and number of the other names may change.
    EXPECT_THAT(e.what(), testing::StartsWith("Data entity not published, required members not set: "));
    EXPECT_THAT(e.what(), testing::HasSubstr("common.timestamp"));
  }
  pub->publish(*complete, 1s);
  const auto next = raw.next();
  ASSERT_EQ(next.size(), 3u);
  EXPECT_EQ(next[2], wire(*complete));  // the refused entity never reached the wire
  EXPECT_THAT(log.texts(log4cplus::ERROR_LOG_LEVEL),
              testing::ElementsAre(testing::StartsWith("Data entity not published, required members not set: ")));
}

using DirectPublisher = vantor::corla::rux::detail::ps::RuxPublisher<AzrotSv, kupolix::rux::AzrotSvImpl>;

TEST(Publisher, RefusesUseBeforeInitialisationAndAfterClosing) {
  auto corla = std::make_shared<RuxCorla>();
  LogCapture log;
  // Constructing the class directly skips the initialisation that creation by name performs, which
  // leaves the entity in its first state.
  auto uninitialised = std::make_shared<DirectPublisher>(kAnyPort + "/state", QoSList{}, Corla::Properties{}, corla);
  kupolix::rux::AzrotSvImpl sample;
  EXPECT_THAT([&] { uninitialised->publish(sample, 1s); },
              testing::ThrowsMessage<IllegalStateException>(testing::StrEq("Entity is not INITIALIZED")));
  EXPECT_THAT([&] { uninitialised->createDataEntity(); },
              testing::ThrowsMessage<IllegalStateException>(testing::StrEq("Entity is not INITIALIZED")));
  // Before initialisation this call gives a different text from the other two. After closing, all
  // three agree on "Entity closed".
  EXPECT_THAT([&] { uninitialised->createInstancePublisher(sample); },
              testing::ThrowsMessage<IllegalStateException>(testing::StrEq("Not implemented")));

  auto pub = publisher<AzrotSv>(*corla, kAnyPort + "/state");
  pub->close();
  EXPECT_THAT([&] { pub->publish(sample, 1s); },
              testing::ThrowsMessage<IllegalStateException>(testing::StrEq("Entity closed")));
  EXPECT_THAT([&] { pub->createDataEntity(); },
              testing::ThrowsMessage<IllegalStateException>(testing::StrEq("Entity closed")));
  EXPECT_THAT([&] { pub->createInstancePublisher(sample); },
              testing::ThrowsMessage<IllegalStateException>(testing::StrEq("Entity closed")));
  // The owning transport can still be asked for after closing.
  EXPECT_EQ(pub->getCorla(), corla);
  // Six calls were refused but five lines are expected: "Not implemented" is thrown without being
  // logged as an error.
  EXPECT_THAT(log.texts(log4cplus::ERROR_LOG_LEVEL),
              testing::ElementsAre("Entity is not INITIALIZED", "Entity is not INITIALIZED", "Entity closed",
                                   "Entity closed", "Entity closed"));
}

// Holds the transport's poller thread inside an event until released: meanwhile nothing the
// publishers send is taken off their sockets.
class PollerBlocker : public EventsHandler, public std::enable_shared_from_this<PollerBlocker> {
 public:
  ~PollerBlocker() override { release(); }

  // Returns once the poller is held.
  void block(RuxCorla& corla) {
    // The handler is passed as a weak pointer to this object, so the object must already be owned
    // by a shared_ptr. A promise gives out its future only once, so block may be called once per
    // object.
    corla.registerPublisher("tcp://127.0.0.1:0", "poller blocker", weak_from_this(), {});
    entered_.get_future().wait();
  }

  void release() {
    // The exchange lets only the first caller set the promise; a second set_value would throw. The
    // destructor can therefore call this after a test has already released the poller.
    if (!released_.exchange(true)) release_.set_value();
  }

  bool events(std::shared_ptr<zmq::socket_t>&, vantor::corla::rux::detail::RuxCorlaEvent event) override {
    // The transport's confirmation of the registration is used as the trap. Setting the first
    // promise tells block that the handler is running, and waiting on the second keeps the thread
    // here. Other events pass straight through.
    if (event == vantor::corla::rux::detail::REGISTERED) {
      entered_.set_value();
      releasedFuture_.wait();
    }
    return true;
  }

 private:
  std::promise<void> entered_;
  std::promise<void> release_;
  // Initialised from the promise above, so it must stay declared after it.
  std::shared_future<void> releasedFuture_ = release_.get_future().share();
  std::atomic<bool> released_{false};
};

TEST(Publisher, RetriesUntilItsTimeOutThenRaisesTimeoutException) {
  auto corla = std::make_shared<RuxCorla>();
  // Created before the poller is held, because creation waits for a registration event that the
  // held thread could not deliver.
  auto pub = publisher<AzrotSv>(*corla, kAnyPort + "/backoff");
  auto sample = pub->createDataEntity();
  samples::fill(*sample);
  LogCapture log;
  auto blocker = std::make_shared<PollerBlocker>();
  blocker->block(*corla);

  // Fill what the socket holds, one attempt each: a zero time-out gives up at once.
  int taken = 0;
  // The count is only a ceiling: if the socket never fills, the loop ends and the check after it
  // fails instead of the test hanging.
  for (; taken < 1000000; ++taken) {
    try {
      pub->publish(*sample, 0ms);
    } catch (const TimeoutException& e) {
      EXPECT_STREQ(e.what(), "timeout");
      break;
    }
  }
  EXPECT_LT(taken, 1000000);

  const auto start = std::chrono::steady_clock::now();
  // The poller is still held, so no room can appear and the call has to use up its whole time-out.
  EXPECT_THROW(pub->publish(*sample, 150ms), TimeoutException);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 149ms);  // it waits in whole milliseconds
  EXPECT_TRUE(log.texts(log4cplus::ERROR_LOG_LEVEL).empty());  // a full socket is no error

  // Taken again as soon as the transport reads: within the time-out.
  std::thread releaser([&] {
    std::this_thread::sleep_for(100ms);
    blocker->release();
  });
  // The release comes about 100 ms after the thread starts, while the ten seconds are only an
  // upper bound. An exception is caught by the macro, so the join below is still reached;
  // destroying an unjoined thread would end the process.
  EXPECT_NO_THROW(pub->publish(*sample, 10s));
  releaser.join();
}

// Every kind of entity, made on a transport that never confirms registrations.
TEST(Factories, AnUnconfirmedRegistrationFailsCreationAfterTheWait) {
  // With false, the transport records each registration but does not forward it, so no
  // confirmation comes and nothing is bound or connected. The port in the subscriber URIs is
  // therefore never contacted.
  auto corla = std::make_shared<RecordingCorla>(false);
  auto expectRefused = [](auto create, const std::string& text) {
    EXPECT_THAT(create, testing::ThrowsMessage<CorlaException>(testing::StrEq(text)));
  };
  // Concurrently: each waits the full 5 s.
  auto pub = std::async(
      std::launch::async, expectRefused, [&] { publisher<AzrotSv>(*corla, kAnyPort + "/silent"); },
      "RuxPublisher did not receive registered event");
  auto sub = std::async(
      std::launch::async, expectRefused, [&] { subscriber<AzrotSv>(*corla, "rux.ps://127.0.0.1:1/silent"); },
      "RuxSubscriber did not receive it's subscription socket");
  auto mrv = std::async(
      std::launch::async, expectRefused, [&] { mrvSubscriber<AzrotSv>(*corla, "rux.ps://127.0.0.1:1/silent"); },
      "RuxMrvSubscriber did not receive it's subscription socket");
  // Each get waits for its task, so all three creations have failed before the calls are compared,
  // and the objects captured by reference outlive the threads.
  pub.get();
  sub.get();
  mrv.get();
  // The publisher is released and unregisters without waiting; the subscribers never got a socket.
  EXPECT_THAT(corla->calls(4), testing::UnorderedElementsAre("registerPublisher", "unregisterPublisher, no handler",
                                                             "registerSubscriber", "registerSubscriber"));
}

TEST(Factories, RefuseUrisThatAreNotRuxPublishSubscribeBeforeRegistering) {
  auto corla = std::make_shared<RecordingCorla>();
  // Another scheme, or no topic.
  for (const std::string uri : {"rux.rr://127.0.0.1:1/topic", "dds.ps://127.0.0.1:1/topic", "rux.ps://127.0.0.1:1"}) {
    SCOPED_TRACE(uri);
    // All three kinds of entity must refuse each URI, as each has its own creation path by kind.
    EXPECT_THROW(publisher<AzrotSv>(*corla, uri), CorlaException);
    EXPECT_THROW(subscriber<AzrotSv>(*corla, uri), CorlaException);
    EXPECT_THROW(mrvSubscriber<AzrotSv>(*corla, uri), CorlaException);
  }
  EXPECT_THAT(
      [&] { publisher<AzrotSv>(*corla, "rux.rr://127.0.0.1:1/topic"); },
      testing::ThrowsMessage<CorlaException>(testing::StrEq("rux.rr://127.0.0.1:1/topic is not Rux PubSub profile")));
  // Creation has already returned by throwing, so the list is read at once, without the bounded
  // wait.
  EXPECT_TRUE(corla->calls().empty());
}

TEST(Factories, PublisherWaitsTheSlowJoinerDelayAfterRegistering) {
  auto corla = std::make_shared<RuxCorla>();
  const auto start = std::chrono::steady_clock::now();
  auto pub = publisher<AzrotSv>(*corla, kAnyPort + "/slow", {}, {{"rux.ps.slowJoinerDelayMs", "300"}});
  // Only a lower bound is checked, since a loaded machine may take longer.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
  // A delay that is not a number makes creation fail instead of falling back to a default. The
  // expected type matters: std::invalid_argument, which std::stoi throws, is a logic_error and
  // would not match.
  EXPECT_THROW(publisher<AzrotSv>(*corla, kAnyPort + "/slow", {}, {{"rux.ps.slowJoinerDelayMs", "soon"}}),
               std::runtime_error);
}

TEST(InstancePublisher, PublishesTheDataItIsGivenAndClosesWithItsPublisher) {
  auto corla = std::make_shared<RuxCorla>();
  auto pub = publisher<AzrotSv>(*corla, kAnyPort + "/instances");
  auto sub = subscriber<AzrotSv>(*corla, boundUri(*corla, "/instances"));
  auto instance = pub->createDataEntity();
  samples::fill(*instance, "INSTANCE");
  // This leaves the subscriber's queue empty, so the two events read further down are exactly the
  // two that the instance publisher sends.
  connect(*pub, *sub, *instance);

  auto bound = pub->createInstancePublisher(*instance);
  // An entity made by the instance publisher starts with the instance's values, while one made by
  // the publisher itself starts with no member set.
  EXPECT_EQ(wire(bound->createDataEntity()), wire(*instance));
  EXPECT_EQ(bound->getCorla(), corla);
  auto data = pub->createDataEntity();
  // The two samples differ only in their state text, so equal bytes on arrival prove that the data
  // was sent and not the bound instance.
  samples::fill(*data, "DATA");
  bound->publish(*data, 1s);
  bound->publish(3.5, *data, 1s);
  Events<AzrotSv> events;
  ASSERT_EQ(sub->readDataEvents({}, events, 2, 5s), 2u);
  EXPECT_EQ(wire(events[0]->getData()), wire(*data));
  EXPECT_EQ(events[1]->getSourceTimestamp(), 3.5);

  const auto closedText = testing::StrEq("InstanceRuxPublisher closed");
  // Closing one instance publisher leaves its sibling usable, which the publish through the other
  // one confirms.
  auto closedAlone = pub->createInstancePublisher(*instance);
  closedAlone->close();
  EXPECT_THAT([&] { closedAlone->publish(*data, 1s); }, testing::ThrowsMessage<IllegalStateException>(closedText));
  EXPECT_NO_THROW(bound->publish(*data, 1s));

  // Closing the publisher reaches the instance publishers made from it: the one still open now
  // refuses with the same text as one closed directly.
  pub->close();
  EXPECT_THAT([&] { bound->publish(*data, 1s); }, testing::ThrowsMessage<IllegalStateException>(closedText));
  EXPECT_THAT([&] { bound->publish(1.0, *data, 1s); }, testing::ThrowsMessage<IllegalStateException>(closedText));
  EXPECT_THAT([&] { bound->createDataEntity(); }, testing::ThrowsMessage<IllegalStateException>(closedText));
}

TEST(InstancePublisher, RefusesAnInstanceOfAnotherBinding) {
  auto corla = std::make_shared<RuxCorla>();
  auto pub = publisher<kupolix::AzrotForwardMaskParam>(*corla, kAnyPort + "/instances");
  testing_binding::MaskParam notRux;
  // The refusal comes when the instance is bound, with the same text that publishing such an
  // entity gives, so no instance publisher is made for it.
  EXPECT_THAT([&] { pub->createInstancePublisher(notRux); },
              testing::ThrowsMessage<IllegalStateException>(
                  testing::StrEq("data type for instance or value is incorrect. Not a Rux supported type")));
}

}  // namespace
}  // namespace ruxps
