// Subscribers and most-recent-value subscribers in this process: what they do with each kind of
// malformed message (sent by a plain ZeroMQ publisher), their quality of service, and reading the
// latest value.
#include <functional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zmq.hpp>

#include "Fixture.hpp"
#include "LogCapture.hpp"
#include "Samples.hpp"
#include "corla/CorlaException.hpp"
#include "corla/rux/detail/ps/RuxSubscriberDelegator.hpp"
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
using vantor::corla::rux::detail::createFrame0;
using vantor::corla::util::hexStr;

// Frame 1 of a crafted message. The sequence number stays 0 throughout, so tests tell messages
// apart by the source timestamp and choose with the type hash whether the subscriber should accept
// the sample.
std::string headerBytes(double sourceTimestamp, std::uint32_t typeHash) {
  vantor::corla::rux::rr::RuxHeader header;
  header.set_source_timestamp(sourceTimestamp);
  header.set_sequence_number(0);
  header.set_type_hash(typeHash);
  return header.SerializeAsString();
}

// A plain ZeroMQ publisher (XPUB, to see subscribers join) on an ephemeral port.
class RawPublisher {
 public:
  RawPublisher() : socket_(context_, zmq::socket_type::xpub) {
    // Without lingering, closing the socket discards unsent messages, so a test that ends early
    // does not hang while the context shuts down.
    socket_.set(zmq::sockopt::linger, 0);
    socket_.bind("tcp://127.0.0.1:*");
  }

  std::string uri(const std::string& topic) {
    return "rux.ps://" + socket_.get(zmq::sockopt::last_endpoint).substr(6) + topic;
  }

  // Waits (bounded) until a subscription reaches this publisher.
  bool awaitSubscriber() {
    socket_.set(zmq::sockopt::rcvtimeo, 10000);
    zmq::message_t subscription;
    // An XPUB socket receives each subscription as a message whose first byte is 1, or 0 for an
    // unsubscription, followed by the topic prefix. A time-out gives an empty result, hence false.
    return socket_.recv(subscription) && subscription.size() > 0 && subscription.data<char>()[0] == 1;
  }

  // Sends the frames as one multipart message: all but the last carry the "more" flag, so the
  // subscriber gets the message whole or not at all. An empty list sends nothing.
  void send(const std::vector<std::string>& frames) {
    for (std::size_t i = 0; i < frames.size(); ++i) {
      (void)socket_.send(zmq::buffer(frames[i]),
                         i + 1 < frames.size() ? zmq::send_flags::sndmore : zmq::send_flags::none);
    }
  }

 private:
  // Declared before the socket so that it is destroyed after it: a context waits on termination
  // until its sockets are closed.
  zmq::context_t context_;
  zmq::socket_t socket_;
};

// What a crafted message is made of: a well-formed sample of the subscriber's topic.
struct Parts {
  std::string topicFrame = createFrame0(vantor::corla::util::topicNameHash("/crafted"));
  // The hash the subscriber expects for AzrotSv; in decimal it is the 2002153775 of the mismatch
  // message.
  std::string header = headerBytes(1.0, 0x7756712f);
  // Empty until the test fills it with the serialised bytes of a sample that the subscriber itself
  // created.
  std::string data;
  // Built from topicFrame, so it must stay declared after it: members are initialised in order of
  // declaration.
  std::string id = hexStr(topicFrame);
};

// One row of the table. The message and its error line are functions because the parts they use
// exist only once the case's subscriber has been created.
struct Crafted {
  const char* name;
  std::function<std::vector<std::string>(const Parts&)> message;
  std::function<std::string(const Parts&)> error;  // the ERROR line; empty: none
  // How many events the crafted message itself yields, 0 or 1; the well-formed message sent after
  // it is not counted.
  std::size_t delivered;
  Corla::Properties properties;
};

// Each case has its own layer, publisher and subscriber. The crafted message is followed by a good
// one on the same connection, and since ZeroMQ keeps their order, the arrival of the second shows
// that the first has been dealt with, without a fixed wait.
TEST(SubscriberFrames, EachMessageIsReadWholeAndABadOneIsDroppedWithItsReason) {
  const std::vector<Crafted> cases{
      {"another structure's type hash",
       [](const Parts& p) {
         // The error line prints hashes as signed 32-bit numbers: 0xcce569b9 is 3437586873, less
         // 2^32 gives -857380423.
         return std::vector<std::string>{p.topicFrame, headerBytes(1.0, 0xcce569b9), p.data};
       },
       [](const Parts&) {
         return std::string(
             "Failed to process message. msg:Remote data entity type hash does not match "
             "(2002153775 != -857380423).");
       },
       0,
       {}},
      {"another structure's type hash, check off",
       [](const Parts& p) {
         return std::vector<std::string>{p.topicFrame, headerBytes(1.0, 0xcce569b9), p.data};
       },
       [](const Parts&) { return std::string(); },
       1,
       {{"rux.ps.disableTypeHashCheck", "true"}}},
      {"a topic frame that only starts like this topic's",
       [](const Parts& p) {
         // ZeroMQ subscriptions match by prefix, so this longer frame still reaches the
         // subscriber, which has to compare the whole frame itself. The added "!" is byte 0x21,
         // hence the "21" at the end of the received id.
         return std::vector<std::string>{p.topicFrame + "!", p.header, p.data};
       },
       [](const Parts& p) {
         return "Topic Id mismatch on received frame, expected: " + p.id + " received: " + p.id + "21";
       },
       0,
       {}},
      {"a header that does not parse",
       [](const Parts& p) {
         // Three bytes with the continuation bit set form a varint that never ends, so protobuf
         // cannot read even the first field tag.
         return std::vector<std::string>{p.topicFrame, "\xff\xff\xff", p.data};
       },
       [](const Parts& p) {
         return "Failed to process message. msg:Parsing ruxHeader failed for RuxSubscriber socket:" + p.id;
       },
       0,
       {}},
      {"no data frame",
       [](const Parts& p) {
         return std::vector<std::string>{p.topicFrame, p.header};
       },
       [](const Parts&) { return std::string("Failed to process message. msg:Malformed message: missing frames"); },
       0,
       {}},
      {"data that does not parse",
       [](const Parts& p) {
         // 0x0a opens field 1 as length-delimited and 0x05 announces five bytes, but none follow.
         return std::vector<std::string>{p.topicFrame, p.header, "\x0a\x05"};
       },
       [](const Parts& p) {
         return "Failed to process message. msg:Parsing ruxDataEntity failed for RuxSubscriber socket:" + p.id;
       },
       0,
       {}},
      {"a sample whose members were never set",
       [](const Parts& p) {
         // An empty payload has no broken bytes, yet it must be refused with the same error as
         // truncated data instead of being delivered as an empty sample.
         return std::vector<std::string>{p.topicFrame, p.header, ""};
       },
       [](const Parts& p) {
         return "Failed to process message. msg:Parsing ruxDataEntity failed for RuxSubscriber socket:" + p.id;
       },
       0,
       {}},
      {"frames beyond the data frame",
       [](const Parts& p) {
         // The surplus frames must be taken off the socket with their message; left there, they
         // would be read as the start of the next one.
         return std::vector<std::string>{p.topicFrame, p.header, p.data, "more", "and more"};
       },
       [](const Parts&) { return std::string(); },
       1,
       {}},
  };
  for (const auto& crafted : cases) {
    SCOPED_TRACE(crafted.name);
    auto corla = std::make_shared<RuxCorla>();
    RawPublisher raw;
    auto sub = subscriber<AzrotSv>(*corla, raw.uri("/crafted"), {}, crafted.properties);
    // A publisher drops what no subscription matches, so sending before this point could lose the
    // crafted message and its expected error.
    ASSERT_TRUE(raw.awaitSubscriber());
    Parts parts;
    auto sample = sub->createDataEntity();
    samples::fill(*sample);
    parts.data = wire(*sample);
    LogCapture log;

    raw.send(crafted.message(parts));
    // Differs from the 1.0 that the crafted headers carry, so the timestamp alone identifies the
    // closing message.
    const double sentinel = 4242.0;
    raw.send({parts.topicFrame, headerBytes(sentinel, 0x7756712f), parts.data});

    Events<AzrotSv> events;
    // Reads one event at a time and keeps them all: a case that delivers its crafted message takes
    // two rounds, the others one.
    while (events.empty() || events.back()->getSourceTimestamp() != sentinel) {
      ASSERT_EQ(sub->readDataEvents({}, events, 1, 5s), 1u) << "the message after it did not arrive";
    }
    EXPECT_EQ(events.size() - 1, crafted.delivered);
    for (const auto& event : events) EXPECT_EQ(wire(event->getData()), parts.data);
    const std::string error = crafted.error(parts);
    // Compares the complete list, so a second error line for the same message fails the case as
    // well as a missing one.
    EXPECT_EQ(log.texts(log4cplus::ERROR_LOG_LEVEL), error.empty() ? std::vector<std::string>{} : std::vector{error});
  }
}

TEST(SubscriberFrames, AFloodOfMalformedMessagesIsLoggedWithinABudget) {
  auto corla = std::make_shared<RuxCorla>();
  RawPublisher raw;
  auto sub = subscriber<AzrotSv>(*corla, raw.uri("/crafted"), {});
  ASSERT_TRUE(raw.awaitSubscriber());
  Parts parts;
  auto sample = sub->createDataEntity();
  samples::fill(*sample);
  parts.data = wire(*sample);
  LogCapture log;

  constexpr int kFlood = 200;
  // 200 messages stay below ZeroMQ's default send limit of 1000, beyond which a publisher starts
  // to drop.
  for (int i = 0; i < kFlood; ++i) raw.send({parts.topicFrame, "\xff\xff\xff", parts.data});
  const double sentinel = 4242.0;
  raw.send({parts.topicFrame, headerBytes(sentinel, 0x7756712f), parts.data});
  Events<AzrotSv> events;
  ASSERT_EQ(sub->readDataEvents({}, events, 1, 5s), 1u) << "the well-formed message after the flood did not arrive";
  // The first event read is already the closing message, so none of the flood was delivered.
  EXPECT_EQ(events[0]->getSourceTimestamp(), sentinel);

  const auto lines = log.texts(log4cplus::ERROR_LOG_LEVEL);
  EXPECT_GE(lines.size(), 1u);
  EXPECT_LE(lines.size(), 20u) << "every malformed message was logged";
  for (const auto& line : lines) EXPECT_THAT(line, testing::HasSubstr("Parsing ruxHeader failed"));
}

// Received samples reuse the entities of samples that the application has let go, but never one
// whose nested entity the application still holds.
TEST(Subscriber, ANestedEntityKeptFromASampleKeepsItsValueWhileLaterSamplesArrive) {
  auto corla = std::make_shared<RuxCorla>();
  auto pub = publisher<AzrotSv>(*corla, kAnyPort + "/kept");
  auto sub = subscriber<AzrotSv>(*corla, boundUri(*corla, "/kept"));
  auto sample = pub->createDataEntity();
  samples::fill(*sample, "FIRST");
  sample->getCommon()->setDisplay_value("first");
  connect(*pub, *sub, *sample);

  pub->publish(*sample, 1s);
  Events<AzrotSv> events;
  ASSERT_EQ(sub->readDataEvents({}, events, 1, 5s), 1u);
  // Holds only the nested entity; the sample around it becomes free for reuse once the events are
  // cleared.
  const auto common = events[0]->getData()->getCommon();
  events.clear();  // the sample itself is let go
  // Clearing the events in each round lets samples go again, giving the subscriber repeated
  // chances to reuse an entity. Had it reused the held one, its display value would now read
  // "later".
  for (int round = 0; round < 20; ++round) {
    samples::fill(*sample, "LATER" + std::to_string(round));
    sample->getCommon()->setDisplay_value("later");
    pub->publish(*sample, 1s);
    ASSERT_EQ(sub->readDataEvents({}, events, 1, 5s), 1u);
    EXPECT_EQ(events[0]->getData()->getState(), "LATER" + std::to_string(round));
    events.clear();
  }
  EXPECT_EQ(common->getDisplay_value(), "first");
}

TEST(SubscriberQoS, LatencyAndDeadlineDropSamplesStampedTooLongAgo) {
  using namespace vantor::corla::qos;
  // Each rule is tested alone with the same limit of 500 ms, so neither can hide a failure of the
  // other.
  for (const auto& rule : QoSList{std::make_shared<Latency>(500ms), std::make_shared<Deadline>(500ms)}) {
    auto corla = std::make_shared<RuxCorla>();
    auto pub = publisher<AzrotSv>(*corla, kAnyPort + "/qos");
    auto sub = subscriber<AzrotSv>(*corla, boundUri(*corla, "/qos"), {rule});
    auto stale = pub->createDataEntity();
    auto fresh = pub->createDataEntity();
    samples::fill(*stale, "STALE");
    samples::fill(*fresh, "FRESH");
    connect(*pub, *sub, *fresh);

    // Stamped 10 s back, far beyond the 500 ms allowed. It is published first, so reading FRESH as
    // the first event proves that it was dropped and not merely late.
    pub->publish(nowSeconds() - 10.0, *stale, 1s);
    pub->publish(nowSeconds(), *fresh, 1s);
    Events<AzrotSv> events;
    ASSERT_EQ(sub->readDataEvents({}, events, 1, 5s), 1u);
    EXPECT_EQ(events[0]->getData()->getState(), "FRESH");
  }
}

TEST(MrvSubscriber, ReadsTheLatestOfSeveralSamples) {
  auto corla = std::make_shared<RuxCorla>();
  auto pub = publisher<AzrotSv>(*corla, kAnyPort + "/latest");
  auto mrv = mrvSubscriber<AzrotSv>(*corla, boundUri(*corla, "/latest"));
  auto sample = pub->createDataEntity();
  samples::fill(*sample, "FIRST");
  connect(*pub, *mrv, *sample);

  for (const char* state : {"SECOND", "THIRD", "FOURTH"}) {
    samples::fill(*sample, state);
    pub->publish(*sample, 1s);
  }
  std::vector<std::shared_ptr<AzrotSv>> latest;
  // Samples arrive asynchronously, so early reads may return nothing or an older state; polling
  // goes on until the last one shows or 5 s have passed.
  for (auto until = std::chrono::steady_clock::now() + 5s; std::chrono::steady_clock::now() < until;) {
    latest = mrv->readMostRecent(20ms);
    if (latest.size() == 1 && latest[0]->getState() == "FOURTH") break;
  }
  ASSERT_EQ(latest.size(), 1u);
  // Also catches a loop that ran out of time on an older state, because the sample still holds
  // FOURTH.
  EXPECT_EQ(wire(latest[0]), wire(*sample));
  EXPECT_THAT([&] { mrv->readMostRecent(-1ms); }, testing::ThrowsMessage<CorlaException>(testing::StrEq(
                                                      "negative timeout given to Mrv subscriber readMostRecent")));
}

TEST(Subscriber, AMessageOutsideTheInitialisedStateIsReadAndDropped) {
  using Direct = vantor::corla::rux::detail::ps::RuxSubscriber<AzrotSv, kupolix::rux::AzrotSvImpl>;
  auto corla = std::make_shared<RuxCorla>();
  // Constructed directly and handed its messages through events() by the test, which never
  // initialises it or connects it to the URI.
  auto sub = std::make_shared<Direct>("rux.ps://127.0.0.1:1/early", QoSList{}, Corla::Properties{}, corla);
  zmq::context_t context;
  // The inproc transport links only sockets of the same context, so both ends of the pair share
  // this one.
  zmq::socket_t sender(context, zmq::socket_type::pair);
  auto receiver = std::make_shared<zmq::socket_t>(context, zmq::socket_type::pair);
  receiver->bind("inproc://early");
  sender.connect("inproc://early");
  const std::string frame0 = createFrame0(vantor::corla::util::topicNameHash("/early"));
  // Two messages of three frames each: a call that left frames behind would make the next call
  // start in the middle of a message.
  for (int i = 0; i < 2; ++i) {
    (void)sender.send(zmq::buffer(frame0), zmq::send_flags::sndmore);
    (void)sender.send(zmq::buffer(headerBytes(1.0, 0x7756712f)), zmq::send_flags::sndmore);
    (void)sender.send(zmq::str_buffer("data"), zmq::send_flags::none);
  }
  LogCapture log;

  // The transport calls again while the socket is readable: each call takes one message off it.
  for (auto until = std::chrono::steady_clock::now() + 5s;
       std::chrono::steady_clock::now() < until && log.texts(log4cplus::WARN_LOG_LEVEL).size() < 2;) {
    if (receiver->get(zmq::sockopt::events) & ZMQ_POLLIN)
      sub->events(receiver, vantor::corla::rux::detail::POLLER_READABLE);
  }
  // Nothing is left to read after two warnings, so each message was taken off whole. Unread frames
  // would keep the socket readable and the transport calling.
  EXPECT_FALSE(receiver->get(zmq::sockopt::events) & ZMQ_POLLIN);
  EXPECT_THAT(log.texts(log4cplus::WARN_LOG_LEVEL),
              testing::ElementsAre("Read data was called in INITIALIZING or CLOSED state. Ignoring...",
                                   "Read data was called in INITIALIZING or CLOSED state. Ignoring..."));
  EXPECT_TRUE(sub->read(0).empty());
}

}  // namespace
}  // namespace ruxps
