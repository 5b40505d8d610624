// The DDS transport's helpers: URIs, time conversions, profile names.

#include <gtest/gtest.h>

#include <limits>

#include "corla/CorlaException.hpp"
#include "vantor/corla/dds/Profiles.hpp"
#include "vantor/corla/dds/TimeConversion.hpp"
#include "vantor/corla/dds/UriHelper.hpp"

namespace {

using vantor::corla::CorlaException;
using vantor::corla::dds::UriHelper;
namespace detail = vantor::corla::dds::detail;

// Checks the transport's pure helpers with tables of inputs and expected results; no participant
// or socket is involved. URIs are validated and taken apart, durations and wire times are
// converted at the edges of their ranges, and profile names are built from a library name and an
// entity kind. Bad input is expected to throw CorlaException, except in isPubSubUri, which answers
// false.
TEST(UriHelper, AcceptsTheGrammarAndGivesItsParts) {
  struct Case {
    const char* uri;
    std::uint32_t domain;
    const char* topic;
    bool pubSub;
  };
  // 232 is the highest domain whose RTPS ports fit in 16 bits: 7400 + 250 * 232 = 65400, whereas
  // 233 would give 65650.
  const Case cases[] = {
      {"dds.ps://0/AzrotSv", 0, "AzrotSv", true},
      {"dds.ps://232/dome/az_rot/Sv2", 232, "dome/az_rot/Sv2", true},
      {"dds.ps://7", 7, "", false},                 // no topic
      {"dds.ps://7/", 7, "", false},                // empty topic
      {"dds.rr://7/Service", 7, "Service", false},  // another profile of the transport
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uri);
    EXPECT_NO_THROW(UriHelper::checkUri(c.uri, true));
    EXPECT_EQ(UriHelper::domainId(c.uri), c.domain);
    // With false a missing topic is returned as an empty string; with true, as checked after the
    // loop, it throws.
    EXPECT_EQ(UriHelper::topic(c.uri, false), c.topic);
    EXPECT_EQ(UriHelper::isPubSubUri(c.uri), c.pubSub);
  }
  EXPECT_THROW(UriHelper::topic("dds.ps://7", true), CorlaException);
  EXPECT_EQ(UriHelper::topic("dds.ps://7/t", true), "t");
}

TEST(UriHelper, RefusesMalformedUris) {
  // Nearly every entry differs from a valid URI in one place, so each pins one rule of the
  // grammar. The long run of nines exceeds even 64 bits and must be refused, not wrapped to some
  // valid domain.
  const char* refused[] = {
      "",
      "not a uri",
      "rux.ps://127.0.0.1:5555/topic",  // another transport
      "dds://0/topic",                  // no profile
      "dds.ps://233/topic",             // domain beyond the well-known ports
      "dds.ps://99999999999999999999/t",
      "dds.ps://-1/topic",
      "dds.ps://localhost/topic",
      "dds.ps://0:7400/topic",
      "dds.ps://user@0/topic",
      "dds.ps://0/topic?x=1",
      "dds.ps://0/topic#part",
      "dds.ps://0//topic",
      "dds.ps://0/topic/",
      "dds.ps://0/to pic",
      "dds.ps://0/t%C3%A9",
      "dds.ps:/0/topic",
  };
  for (const char* uri : refused) {
    EXPECT_THROW(UriHelper::checkUri(uri, true), CorlaException) << uri;
    // The predicate must not throw on malformed input, so it can be asked about a URI that has not
    // been checked.
    EXPECT_FALSE(UriHelper::isPubSubUri(uri)) << uri;
  }
  // The flag says whether a domain is required: the same URI without one is refused with true and
  // accepted with false.
  EXPECT_THROW(UriHelper::checkUri("dds.ps:///topic", true), CorlaException);  // no domain
  EXPECT_NO_THROW(UriHelper::checkUri("dds.ps:///topic", false));
  // The length of the topic is limited as well: 256 characters, though all of them allowed, are
  // too many.
  EXPECT_THROW(UriHelper::topic(std::string("dds.ps://0/") + std::string(256, 'a'), true), CorlaException);
}

TEST(TimeConversion, DurationsRoundDownToWholeSecondsAndRefuseWhatDoesNotFit) {
  using std::chrono::nanoseconds;
  struct Case {
    std::int64_t ns;
    std::int32_t seconds;
    std::uint32_t nanos;
  };
  // The nanosecond part is unsigned, so negative values round down instead of towards zero: -1.25
  // s becomes -2 s plus 750000000 ns. The last row is the largest value that fits, with the
  // seconds at the int32 maximum.
  const Case cases[] = {
      {0, 0, 0},
      {100'000'000, 0, 100'000'000},                          // a 100 ms wait slice
      {200LL * 1'000'000, 0, 200'000'000},                    // a deadline of 200 ms
      {2'147'483'647LL * 1'000'000, 2'147'483, 647'000'000},  // the longest deadline in milliseconds
      {-1'250'000'000, -2, 750'000'000},
      {2'147'483'647LL * 1'000'000'000 + 999'999'999, 2'147'483'647, 999'999'999},
  };
  for (const Case& c : cases) {
    const auto d = detail::ToDdsDurationT(nanoseconds(c.ns));
    EXPECT_EQ(d.seconds, c.seconds) << c.ns;
    EXPECT_EQ(d.nanosec, c.nanos) << c.ns;
  }
  // 2147483648 s is one more than an int32 holds. It has to throw, because a plain narrowing would
  // turn a very long wait into a negative one.
  EXPECT_THROW(detail::ToDdsDurationT(nanoseconds(2'147'483'648LL * 1'000'000'000)), CorlaException);
  EXPECT_THROW(detail::ToDdsDurationT(nanoseconds::max()), CorlaException);
  EXPECT_THROW(detail::ToDdsDurationT(nanoseconds::min()), CorlaException);
}

TEST(TimeConversion, WireTimesBecomeSystemClockNanoseconds) {
  const auto wire = [](std::int32_t seconds, std::uint32_t nanos) {
    vantor::corla::dds::compat::rtps::Time_t time;
    time.seconds(seconds);
    time.nanosec(nanos);
    return time;
  };
  EXPECT_EQ(detail::ToSysTime(wire(1'700'000'000, 123'456'789)).time_since_epoch().count(),
            1'700'000'000'123'456'789LL);
  // The reverse of the negative row in the duration test: -2 s plus 0.75 s is -1.25 s.
  EXPECT_EQ(detail::ToSysTime(wire(-2, 750'000'000)).time_since_epoch().count(), -1'250'000'000LL);
  // The largest seconds value still fits in 64-bit nanoseconds, so it must convert exactly and not
  // be taken for infinity.
  EXPECT_EQ(detail::ToSysTime(wire(std::numeric_limits<std::int32_t>::max(), 999'999'999)).time_since_epoch().count(),
            2'147'483'647'999'999'999LL);
  // These two are RTPS marker values and not points in time; converting them would yield a
  // plausible but meaningless timestamp.
  EXPECT_THROW(detail::ToSysTime(eprosima::fastrtps::rtps::c_RTPSTimeInvalid), CorlaException);
  EXPECT_THROW(detail::ToSysTime(eprosima::fastrtps::rtps::c_RTPSTimeInfinite), CorlaException);
}

TEST(Profiles, NamesFollowTheLibraryAndTheKind) {
  const vantor::corla::Corla::Properties properties{{"dds.qos.profile.library", "dome"}};
  using detail::ProfileType;
  const std::pair<ProfileType, const char*> expected[] = {{ProfileType::Topic, "dome_topic"},
                                                          {ProfileType::DataWriter, "dome_datawriter"},
                                                          {ProfileType::Publisher, "dome_publisher"},
                                                          {ProfileType::DataReader, "dome_datareader"},
                                                          {ProfileType::Subscriber, "dome_subscriber"}};
  for (const auto& [type, name] : expected) EXPECT_EQ(detail::getProfileNameByProfileType(type, properties), name);
  // The numeric values are pinned at both ends, so reordering the enumerators or adding one in
  // between shows up here.
  EXPECT_EQ(static_cast<int>(ProfileType::Topic), 1);
  EXPECT_EQ(static_cast<int>(ProfileType::Subscriber), 5);
  // Without a library there is no prefix to build a name from, so the call throws instead of
  // returning a bare suffix.
  EXPECT_THROW(detail::getProfileNameByProfileType(ProfileType::Topic, {}), CorlaException);
  EXPECT_THROW(detail::getProfileNameByProfileType(ProfileType::Topic, {{"dds.qos.profile.library", ""}}),
               CorlaException);
}

}  // namespace
