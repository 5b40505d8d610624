// Publish/subscribe through the rux transport, with the publisher in another process.

#include <gtest/gtest.h>

#include "frames.hpp"
#include "peer_process.hpp"
#include "recorder.hpp"
#include "rux.pb.h"
#include "vantor/corla/rux/RuxCorla.hpp"
#include "vantor/corla/util/util.hpp"

using namespace vantor::corla::rux::detail;
using namespace ruxtest;
using vantor::corla::util::topicNameHash;

namespace {

// Returns once the transport has reported the registration. The check is an EXPECT because ASSERT
// needs a void function; after a time-out the recorder is returned all the same.
std::shared_ptr<Recorder> subscribe(RuxCorla& corla, const std::string& authority, const std::string& topic) {
  auto recorder = std::make_shared<Recorder>();
  corla.registerSubscriber("rux.ps://" + authority + topic, topicFrame(topic), recorder);
  EXPECT_TRUE(recorder->waitForEvent(REGISTERED));
  return recorder;
}

}  // namespace

// The peer publishes /a and /b; one subscriber listens on /a, another on /c, which nobody
// publishes.
TEST(RuxPubSub, PublishedFramesReachOnlyTheSubscriberOfTheirTopic) {
  PeerProcess peer({"publish", "/a:16", "/b:16"});
  const std::string authority = peer.waitReady();
  auto corla = std::make_shared<RuxCorla>();
  auto onA = subscribe(*corla, authority, "/a");
  auto onUnpublished = subscribe(*corla, authority, "/c");

  ASSERT_TRUE(onA->waitForMessages(10));
  for (const auto& message : onA->messages()) {
    ASSERT_EQ(message.size(), 3u);
    EXPECT_EQ(message[0], topicFrame("/a"));
    vantor::corla::rux::rr::RuxHeader header;
    ASSERT_TRUE(header.ParseFromString(message[1]));
    EXPECT_EQ(header.topic_id_hash(), topicNameHash("/a"));
    // rfind(..., 0) == 0 means "starts with": the message with sequence number 12 must begin with
    // "/a#12", which ties the payload to its own header.
    EXPECT_EQ(message[2].rfind("/a#" + std::to_string(header.sequence_number()), 0), 0u) << message[2];
  }
  EXPECT_TRUE(onUnpublished->messages().empty());
  // Stronger than having no messages: the handler was not even woken for other topics.
  EXPECT_EQ(onUnpublished->count(POLLER_READABLE), 0u);

  corla->unregisterSubscriber(onA->socket(), onA);
  ASSERT_TRUE(onA->waitForEvent(UNREGISTERED));
  const auto events = onA->events();
  EXPECT_EQ(events.front(), REGISTERED);
  EXPECT_EQ(events.back(), UNREGISTERED);  // nothing after it
}

// The same 4096-byte payload is refused under a limit of 1024 and delivered under the default
// limit, so the limit is what makes the difference.
TEST(RuxPubSub, MessageOverTheSizeLimitIsRefused) {
  struct Case {
    std::int64_t limit;
    bool bigDelivered;
  };
  for (const Case& c : {Case{1024, false}, Case{RuxCorla::Options{}.maxMessageSize, true}}) {
    SCOPED_TRACE(c.limit);
    PeerProcess peer({"publish", "/big:4096", "/small:16"});
    const std::string authority = peer.waitReady();
    RuxCorla::Options options;
    options.maxMessageSize = c.limit;
    auto corla = std::make_shared<RuxCorla>(options);
    auto big = subscribe(*corla, authority, "/big");
    auto small = subscribe(*corla, authority, "/small");
    // The small messages serve as a clock: twenty of them show that the peer is publishing and the
    // transport delivering, so an empty recorder for /big means refusal rather than a slow start.
    ASSERT_TRUE(small->waitForMessages(20));
    if (c.bigDelivered) {
      EXPECT_TRUE(big->waitForMessages(1));
    } else {
      EXPECT_TRUE(big->messages().empty());
    }
  }
}
