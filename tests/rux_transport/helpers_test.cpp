// Frame, URI and property helpers of the rux transport, and the stand-in header messages.

#include <gtest/gtest.h>

#include "corla/CorlaException.hpp"
#include "rux.pb.h"
#include "vantor/corla/rux/RuxHelpers.hpp"
#include "vantor/corla/rux/UriHelper.hpp"

using namespace vantor::corla::rux::detail;
using vantor::corla::CorlaException;

// Frame 0 is the topic id in four bytes, then the version in four. The subscriber id spells them
// as sixteen hex digits: "89abcdef", then the version after seven zeros, an expectation that holds
// while RUX_VERSION is a single digit.
TEST(RuxFrames, Frame0CarriesTopicAndVersionInEightBytes) {
  const std::string frame = createFrame0(0x89abcdefu);
  ASSERT_EQ(frame.size(), 8u);
  EXPECT_EQ(getFrame0TopicId(frame), 0x89abcdefu);
  EXPECT_EQ(getFrame0Version(frame), RUX_VERSION);
  EXPECT_EQ(getSubscriberId(frame), "89abcdef0000000" + std::to_string(RUX_VERSION));
  EXPECT_EQ(getFrame0TopicId(frame + "tail"), 0x89abcdefu);  // at least 8 bytes
  EXPECT_THROW(getFrame0TopicId(frame.substr(0, 7)), CorlaException);
  EXPECT_THROW(getFrame0Version(""), CorlaException);
}

// Queues a message of three frames and one of a single frame, to show that the helpers stop where
// a message ends.
TEST(RuxFrames, ReadingHelpersWalkAMultipartMessageWithoutBlocking) {
  zmq::context_t context;
  zmq::socket_t in(context, zmq::socket_type::pair);
  zmq::socket_t out(context, zmq::socket_type::pair);
  in.set(zmq::sockopt::linger, 0);
  out.set(zmq::sockopt::linger, 0);
  in.bind("inproc://frames");
  out.connect("inproc://frames");
  out.send(zmq::str_buffer("first"), zmq::send_flags::sndmore);
  out.send(zmq::str_buffer("second"), zmq::send_flags::sndmore);
  out.send(zmq::str_buffer("third"), zmq::send_flags::none);
  out.send(zmq::str_buffer("next message"), zmq::send_flags::none);

  // readFrame does not wait, so the poll makes sure the first message is there before it is read.
  zmq::pollitem_t item{in.handle(), 0, ZMQ_POLLIN, 0};
  ASSERT_EQ(zmq::poll(&item, 1, std::chrono::milliseconds(5000)), 1);
  EXPECT_EQ(readFrame(in), "first");
  EXPECT_TRUE(getSocketHasRcvMore(in));
  EXPECT_NO_THROW(requireMoreFrames(in));
  discardFrames(in);  // drops "second" and "third", not the next message
  EXPECT_FALSE(getSocketHasRcvMore(in));
  // Past its last frame a message has no more to give, even though another message is already
  // queued.
  EXPECT_THROW(requireMoreFrames(in), CorlaException);
  discardFrames(in);  // nothing left of the message: no effect
  EXPECT_EQ(readFrame(in), "next message");
  EXPECT_THROW(readFrame(in), CorlaException);  // nothing queued: refuses instead of blocking
}

// The flags say which parts a URI must have, not which it may have: the second row passes with an
// authority it does not need. The scheme is checked regardless, so dds.ps fails with both parts
// complete.
TEST(RuxUris, CheckRefusesWhatAnEntityCannotUse) {
  struct Case {
    const char* uri;
    bool needAuthority;
    bool needPath;
    bool accepted;
  };
  const Case cases[] = {
      {"rux.ps://127.0.0.1:5555/topic", true, true, true},
      {"rux.ps://127.0.0.1:5555/a/b", false, true, true},
      {"rux.rr://127.0.0.1:5555/Service", true, false, true},
      {"rux.rr://127.0.0.1:5555", true, false, true},
      {"rux.ps:///topic", false, true, true},
      {"rux.ps:///topic", true, true, false},              // no authority
      {"rux.rr://127.0.0.1/Service", true, false, false},  // no port
      {"rux.ps://127.0.0.1:5555/", true, true, false},     // no topic
      {"dds.ps://127.0.0.1:5555/topic", true, true, false},
      {"not a uri", false, false, false},
  };
  for (const auto& c : cases) {
    if (c.accepted) {
      EXPECT_NO_THROW(checkRuxUri(c.uri, c.needAuthority, c.needPath)) << c.uri;
    } else {
      EXPECT_THROW(checkRuxUri(c.uri, c.needAuthority, c.needPath), CorlaException) << c.uri;
    }
  }
  EXPECT_TRUE(vantor::corla::rux::UriHelper::isPubSubUri("rux.ps://127.0.0.1:5555/topic"));
  EXPECT_FALSE(vantor::corla::rux::UriHelper::isPubSubUri("rux.rr://127.0.0.1:5555/Service"));
  // A malformed URI gives false here, where checkRuxUri throws.
  EXPECT_FALSE(vantor::corla::rux::UriHelper::isPubSubUri("rux.ps:// broken"));
}

// For "on" and "off" the default is the opposite of the stored value, so a helper that just
// returned the default would fail. A value that is no boolean throws instead of falling back to
// it.
TEST(RuxProperties, BooleanPropertyOrDefault) {
  const vantor::corla::Corla::Properties properties{{"on", "true"}, {"off", "0"}, {"bad", "maybe"}};
  EXPECT_TRUE(getCorlaBoolProperty(properties, "on", false));
  EXPECT_FALSE(getCorlaBoolProperty(properties, "off", true));
  EXPECT_TRUE(getCorlaBoolProperty(properties, "absent", true));
  EXPECT_THROW(getCorlaBoolProperty(properties, "bad", false), std::runtime_error);
}

TEST(RuxSchemas, HeadersKeepPresenceAndRefuseAReplyWithoutCode) {
  vantor::corla::rux::rr::RuxHeader empty;
  EXPECT_EQ(empty.SerializePartialAsString(), "");  // a heartbeat answer's header is zero bytes
  vantor::corla::rux::rr::RuxHeader header;
  // Zero is also what an unset number reads as, so this shows that presence travels on its own: a
  // 0 that was set still differs from none.
  header.set_sequence_number(0);
  vantor::corla::rux::rr::RuxHeader parsed;
  ASSERT_TRUE(parsed.ParseFromString(header.SerializePartialAsString()));
  EXPECT_TRUE(parsed.has_sequence_number());
  EXPECT_FALSE(parsed.has_type_hash());

  vantor::corla::rux::rr::ReplyHeader noCode;
  noCode.set_message("text only");
  vantor::corla::rux::rr::ReplyHeader reply;
  // The partial serializer wrote the message although its required code is missing;
  // ParseFromString checks required fields and refuses it.
  EXPECT_FALSE(reply.ParseFromString(noCode.SerializePartialAsString()));  // never reads as completed
  EXPECT_TRUE(vantor::corla::rux::rr::CompletionCode_IsValid(9));
  // The valid codes have a gap, so a plain range check could not replace CompletionCode_IsValid.
  EXPECT_FALSE(vantor::corla::rux::rr::CompletionCode_IsValid(5));
}
