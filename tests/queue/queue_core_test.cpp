// The queue core: latency and deadline rules, instance states and events, reads, closing.

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <limits>
#include <string>

#include "QueueTestSupport.hpp"
#include "corla/CorlaException.hpp"
#include "corla/ps/queue/QueuedSubscriber.hpp"

using namespace queue_test;
using namespace std::chrono_literals;
using vantor::corla::IllegalStateException;

namespace {

struct RuleCase {
  const char* name;
  // Entries may be null, and of several rules of one kind the last one counts.
  qos::QoSList qos;
  // Arrival time minus source stamp; negative when the sample is stamped after its arrival.
  long ageMs;
  bool accepted;
};

std::shared_ptr<qos::QoS> latency(long ms) { return std::make_shared<qos::Latency>(std::chrono::milliseconds(ms)); }
std::shared_ptr<qos::QoS> deadline(long ms) { return std::make_shared<qos::Deadline>(std::chrono::milliseconds(ms)); }

}  // namespace

// Both limits are inclusive: with a limit of 100 ms an age of 100 is accepted and 101 is dropped.
TEST(QueueRules, LatencyAndDeadlineDropSamplesOlderThanAllowed) {
  const std::vector<RuleCase> cases = {
      {"no rule", {}, 100000, true},
      {"latency at its limit", {latency(100)}, 100, true},
      {"latency exceeded", {latency(100)}, 101, false},
      {"deadline at its limit", {deadline(100)}, 100, true},
      {"deadline exceeded", {deadline(100)}, 101, false},
      {"last latency wins", {latency(50), nullptr, latency(200)}, 200, true},
      {"last latency wins, exceeded", {latency(50), latency(200)}, 201, false},
      {"other kinds ignored", {std::make_shared<qos::ReplyTime>(std::chrono::milliseconds(1))}, 5000, true},
      {"zero means no rule", {latency(0), deadline(0)}, 100000, true},
      {"sample from the future", {latency(100), deadline(100)}, -60000, true},
  };
  // Arrival a minute ahead of the clock, so that the expiry purge of read() keeps what was accepted.
  const long arrival = util::currentTimeMillis() + 60000;
  // Each case gets a fresh core, so no sample or rule carries over to the next one.
  for (const auto& c : cases) {
    auto core = makeCore(c.qos);
    deliver(*core, 1.0, arrival, c.ageMs);
    EXPECT_EQ(core->read(0).size(), c.accepted ? 1u : 0u) << c.name;
  }
}

TEST(QueueRules, DroppedSampleStillCountsAsSeen) {
  auto core = makeCore({latency(100)});
  const long now = util::currentTimeMillis();
  deliver(*core, 1.0, now, 500);  // dropped
  deliver(*core, 2.0, now);
  auto events = drainEvents(*core);
  ASSERT_EQ(events.size(), 1u);
  // The dropped sample 1.0 had already made the instance alive. FIRST_SAMPLE is therefore never
  // queued here, and an application may meet NEXT_SAMPLE as its first event.
  EXPECT_EQ(events[0]->getInstanceEvent(), ps::NEXT_SAMPLE);
}

TEST(QueueRules, ExpiryPurgeRemovesStaleEventsButKeepsNotAliveReports) {
  auto core = makeCore({deadline(100)});
  const long now = util::currentTimeMillis();
  // Accepted on arrival (each arrives 10 ms after its stamp), stale by the time it is read.
  deliver(*core, 1.0, now - 490, 10);
  deliverNotAlive(*core, now - 480);
  deliver(*core, 2.0, now - 470, 10);
  deliver(*core, 3.0, now + 60000);    // fresh
  deliver(*core, 4.0, now - 450, 10);  // stale, but behind a fresh one

  auto events = drainEvents(*core);
  // Of five events three stay. 1.0 is stamped 500 ms and 2.0 480 ms before `now`, both beyond the
  // 100 ms deadline. The not-alive report between them neither expires nor shields 2.0 behind it.
  // 4.0 is stale too, but the purge does not reach past the fresh 3.0.
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0]->getInstanceEvent(), ps::NO_LONGER_ALIVE);
  EXPECT_FALSE(events[0]->hasValidData());
  EXPECT_EQ(events[1]->getData()->getValue(), 3.0);
  EXPECT_EQ(events[2]->getData()->getValue(), 4.0);
}

TEST(QueueRules, HugeOrInvalidSourceTimesAreDroppedWithoutOverflow) {
  auto core = makeCore({latency(100), deadline(100)});
  const long now = util::currentTimeMillis();
  // The stamps are seconds and the core counts milliseconds: -9.2e15 s is -9.2e18 ms, just inside
  // the 64-bit range, while 1e300 is far outside it. NaN compares false with everything, so a
  // plain age check would not catch it. Note that 1e300 is dropped although a stamp one minute
  // ahead is accepted.
  for (double stamp : {-1e300, 1e300, -9.2e15, std::numeric_limits<double>::quiet_NaN()}) {
    core->newData(std::make_unique<ReadingImpl>(0, 1.0), stamp, 1, now);
  }
  // Here the arrival time is the extreme: LONG_MIN minus the stamp does not fit in a long. The
  // stamp lies after the arrival, so the sample counts as one from the future and is kept. The
  // purge in read() goes by the real clock, for which the stamp is fresh.
  core->newData(std::make_unique<ReadingImpl>(0, 2.0), seconds(now), 1, LONG_MIN);
  EXPECT_EQ(valuesOf(core->read(0)), (std::vector<double>{2.0}));
}

TEST(InstanceStates, KeylessSequenceOfSamplesAndLivelinessReports) {
  struct Step {
    const char* name;
    std::function<void(Core<>&)> input;
    // When false, the step must leave the queue empty, and the three fields below are not looked
    // at.
    bool queued;
    ps::InstanceEvent event;
    ps::InstanceState state;
    bool validData;
  };
  // The steps build on one another, so their order is part of the test. A not-alive report is
  // queued only when it changes something: not before the first sample and not a second time. The
  // last step passes null data like deliverNotAlive does, but with a real stamp and a third
  // argument of 1, and counts as a sample without valid data.
  const std::vector<Step> steps = {
      {"not alive before any sample", [](Core<>& c) { deliverNotAlive(c); }, false, {}, {}, false},
      {"first sample", [](Core<>& c) { deliver(c, 1.0); }, true, ps::FIRST_SAMPLE, ps::ALIVE, true},
      {"next sample", [](Core<>& c) { deliver(c, 2.0); }, true, ps::NEXT_SAMPLE, ps::ALIVE, true},
      {"no longer alive", [](Core<>& c) { deliverNotAlive(c); }, true, ps::NO_LONGER_ALIVE, ps::NOT_ALIVE, false},
      {"not alive again", [](Core<>& c) { deliverNotAlive(c); }, false, {}, {}, false},
      {"first after not alive", [](Core<>& c) { deliver(c, 3.0); }, true, ps::FIRST_SAMPLE, ps::ALIVE, true},
      {"sample without data",
       [](Core<>& c) { c.newData(nullptr, seconds(util::currentTimeMillis()), 1, util::currentTimeMillis()); }, true,
       ps::NEXT_SAMPLE, ps::ALIVE, false},
  };
  auto core = makeCore();
  for (const auto& step : steps) {
    step.input(*core);
    auto events = drainEvents(*core);
    // An ASSERT, because events[0] is used right after it.
    ASSERT_EQ(events.size(), step.queued ? 1u : 0u) << step.name;
    if (!step.queued) continue;
    EXPECT_EQ(events[0]->getInstanceEvent(), step.event) << step.name;
    EXPECT_EQ(events[0]->getInstanceState(), step.state) << step.name;
    EXPECT_EQ(events[0]->hasValidData(), step.validData) << step.name;
  }
}

TEST(InstanceStates, KeyedInstancesHaveTheirOwnEventsAndReportNotAliveOneByOne) {
  auto core = makeCore<KeyedReadingImpl>();
  const long now = util::currentTimeMillis();
  deliver(*core, 1.0, now, 0, 1);
  deliver(*core, 2.0, now, 0, 2);
  deliver(*core, 3.0, now, 0, 1);
  // The event kind is tracked for each channel: channels 1 and 2 both start with FIRST_SAMPLE, and
  // only the second sample on channel 1 is a NEXT_SAMPLE.
  auto events = drainEvents(*core);
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0]->getInstanceEvent(), ps::FIRST_SAMPLE);
  EXPECT_EQ(events[1]->getInstanceEvent(), ps::FIRST_SAMPLE);
  EXPECT_EQ(events[2]->getInstanceEvent(), ps::NEXT_SAMPLE);
  EXPECT_EQ(events[2]->getInstanceState(), ps::ALIVE);

  // A single report without a key concerns every instance that is alive.
  deliverNotAlive(*core);
  events = drainEvents(*core);
  ASSERT_EQ(events.size(), 2u);  // one per instance, carrying the instance's key
  std::set<int> channels;
  for (const auto& event : events) {
    EXPECT_EQ(event->getInstanceEvent(), ps::NO_LONGER_ALIVE);
    EXPECT_EQ(event->getInstanceState(), ps::NOT_ALIVE);
    EXPECT_FALSE(event->hasValidData());
    // getData() is usable here although hasValidData() is false, so code that wants samples has to
    // ask hasValidData() and not test the pointer.
    channels.insert(event->getData()->getChannel());
  }
  EXPECT_EQ(channels, (std::set<int>{1, 2}));

  deliver(*core, 4.0, now, 0, 1);
  events = drainEvents(*core);
  ASSERT_EQ(events.size(), 1u);
  // The liveliness report ended channel 1, so its next sample opens it anew.
  EXPECT_EQ(events[0]->getInstanceEvent(), ps::FIRST_SAMPLE);
}

TEST(Reads, ReadByCountTakesValidSamplesOldestFirstAndSharesThem) {
  auto core = makeCore();
  auto first = std::make_unique<ReadingImpl>(0, 0.5);
  // Remembered before the move, to compare identity and not just value further down.
  const Reading* firstEntity = first.get();
  // Calls newData directly, since deliver() would make an entity of its own.
  core->newData(std::move(first), seconds(util::currentTimeMillis()), 1, util::currentTimeMillis());
  deliverNotAlive(*core);
  for (double v : {1.0, 2.0, 3.0}) deliver(*core, v);

  auto taken = core->read(1);
  ASSERT_EQ(taken.size(), 1u);
  EXPECT_EQ(taken[0].get(), firstEntity) << "read must hand out the received entity, not a copy";
  EXPECT_EQ(valuesOf(core->read(2)), (std::vector<double>{1.0, 2.0})) << "the not-alive event is not counted";
  // A count of 0 sets no limit and takes whatever is left.
  EXPECT_EQ(valuesOf(core->read(0)), (std::vector<double>{3.0}));
  EXPECT_TRUE(core->read(0).empty());
}

// Events live in blocks that the subscriber uses again once the application lets them go: a block
// still held is never handed out twice, and held events outlive their subscriber.
TEST(Reads, EventsHeldKeepTheirDataWhileLaterEventsReuseMemoryAndOutliveTheSubscriber) {
  auto core = makeCore();
  auto valueOf = [](const EventVector& events) {
    std::vector<double> values;
    for (const auto& event : events) values.push_back(event->getData()->getValue());
    return values;
  };
  for (double v : {1.0, 2.0, 3.0}) deliver(*core, v);
  EventVector held = drainEvents(*core);
  // The events of a round are let go at the end of the check, so later rounds can use their memory
  // again, while `held` keeps its three. The values change with the round (10 and 20, then 11 and
  // 21), so data left over from an earlier round would show.
  for (int round = 0; round < 3; ++round) {
    for (double v : {10.0, 20.0}) deliver(*core, v + round);
    EXPECT_EQ(valueOf(drainEvents(*core)), (std::vector<double>{10.0 + round, 20.0 + round})) << "round " << round;
  }
  deliver(*core, 4.0);
  EventVector last = drainEvents(*core);
  // Drops the only reference the test has to the core; the events must now stand on their own.
  core.reset();
  EXPECT_EQ(valueOf(held), (std::vector<double>{1.0, 2.0, 3.0}));
  EXPECT_EQ(valueOf(last), (std::vector<double>{4.0}));
  held.clear();
  last.clear();  // the last event frees the blocks kept for the subscriber that is gone
}

TEST(Reads, LoanedReadWrapsOneSample) {
  auto core = makeCore();
  // An empty queue gives null and does not raise.
  EXPECT_EQ(core->loanedRead(), nullptr);
  deliver(*core, 7.0);
  deliver(*core, 8.0);
  auto loan = core->loanedRead();
  ASSERT_NE(loan, nullptr);
  EXPECT_EQ(loan->getData().getValue(), 7.0);
  loan->close();
  // The data stays readable after close(), and closing does not put the sample back: only 8.0 is
  // left in the queue.
  EXPECT_EQ(loan->getData().getValue(), 7.0);
  EXPECT_EQ(valuesOf(core->read(0)), (std::vector<double>{8.0}));
}

TEST(Reads, ReadInstanceOfKeylessTypeFindsNothingAndLeavesTheQueue) {
  auto core = makeCore();
  deliver(*core, 1.0);
  // Equals the queued sample in channel and value, and is still not found: a type without a key
  // has nothing to match by. The three calls below must not take the sample either.
  ReadingImpl instance(0, 1.0);
  ReadingImpl out;
  EXPECT_EQ(core->readInstance(instance), nullptr);
  EXPECT_FALSE(core->readInstance(instance, out));
  EXPECT_EQ(core->loanedReadInstance(instance), nullptr);
  EXPECT_EQ(valuesOf(core->read(0)), (std::vector<double>{1.0}));
}

TEST(Reads, ReadInstanceOfKeyedTypeTakesThatInstanceOnly) {
  auto core = makeCore<KeyedReadingImpl>();
  const long now = util::currentTimeMillis();
  deliver(*core, 1.0, now, 0, 1);
  deliver(*core, 2.0, now, 0, 2);
  deliver(*core, 3.0, now, 0, 2);

  KeyedReadingImpl out;
  // Only the channel of the given instance matters, its value 0.0 does not. The oldest sample of
  // channel 2 is taken, past the 1.0 that stands before it in the queue.
  EXPECT_TRUE(core->readInstance(KeyedReadingImpl(2, 0.0), out));
  EXPECT_EQ(out.getChannel(), 2);
  EXPECT_EQ(out.getValue(), 2.0);
  auto loan = core->loanedReadInstance(KeyedReadingImpl(2, 0.0));
  ASSERT_NE(loan, nullptr);
  EXPECT_EQ(loan->getData().getValue(), 3.0);
  // Both samples of channel 2 are gone by now, the second through the loan.
  EXPECT_EQ(core->readInstance(KeyedReadingImpl(2, 0.0)), nullptr);
  EXPECT_EQ(valuesOf(core->read(0)), (std::vector<double>{1.0}));
}

TEST(Reads, ForeignEntitiesAreRefusedWithoutLosingSamples) {
  auto core = makeCore<KeyedReadingImpl>();
  deliver(*core, 1.0, util::currentTimeMillis(), 0, 1);
  ForeignReading foreign;
  KeyedReadingImpl instance(1, 0.0);
  try {
    core->readInstance(foreign);
    FAIL() << "foreign instance accepted";
  } catch (const IllegalStateException& e) {
    EXPECT_STREQ(e.what(), "data type for instance or value is incorrect. Not a Corla supported type");
  }
  try {
    // The instance matches the queued sample this time and only the output is of the wrong type,
    // so a core that took the sample before checking the output would lose it. The final read
    // shows that it is still there.
    core->readInstance(instance, foreign);
    FAIL() << "foreign output accepted";
  } catch (const IllegalStateException& e) {
    EXPECT_STREQ(e.what(), "data type for instance or value is incorrect. Not a DDS supported type");
  }
  EXPECT_EQ(valuesOf(core->read(0)), (std::vector<double>{1.0}));
}

TEST(Reads, CreateDataEntityMakesABindingEntity) {
  auto core = makeCore();
  auto entity = core->createDataEntity();
  // The static type is only the interface; the cast shows that the entity is of the type the core
  // was made with, unlike the ForeignReading refused above.
  EXPECT_NE(dynamic_cast<ReadingImpl*>(entity.get()), nullptr);
}

TEST(Closing, EveryOperationButCloseIsRefusedWhileDeliveryGoesOn) {
  auto core = makeCore();
  int delivered = 0;
  // Subscribed before close(), as subscribing is refused afterwards.
  auto subscription =
      core->subscribeAsync(filterOf(), [&](ps::Subscriber<Reading>&, const ps::DataEvent<Reading>&) { ++delivered; });
  core->close();
  // Closing twice is allowed and must not raise.
  core->close();

  ReadingImpl entity;
  EventVector events;
  const std::vector<std::pair<const char*, std::function<void()>>> operations = {
      {"createDataEntity", [&] { core->createDataEntity(); }},
      {"read", [&] { core->read(0); }},
      {"readInstance", [&] { core->readInstance(entity); }},
      {"readInstance into", [&] { core->readInstance(entity, entity); }},
      {"loanedRead", [&] { core->loanedRead(); }},
      {"loanedReadInstance", [&] { core->loanedReadInstance(entity); }},
      {"readDataEvents", [&] { core->readDataEvents(filterOf(), events, 0, 0ms); }},
      {"poll", [&] { core->poll(0, 0ms); }},
      {"subscribe",
       [&] { core->subscribe(filterOf(), [](ps::Subscriber<Reading>&, const ps::DataEvent<Reading>&) {}); }},
      {"subscribeAsync", [&] { core->subscribeAsync(filterOf(), [](ps::Subscriber<Reading>&) {}); }},
  };
  for (const auto& operation : operations) {
    try {
      operation.second();
      // ADD_FAILURE goes on with the loop where FAIL would leave the test, so one run reports
      // every operation that was accepted.
      ADD_FAILURE() << operation.first << " accepted after close";
    } catch (const IllegalStateException& e) {
      EXPECT_STREQ(e.what(), "Subscriber already closed") << operation.first;
    }
  }
  // close() shuts out the application's calls, not the input: the listener from before still gets
  // this sample.
  deliver(*core, 1.0);
  EXPECT_EQ(delivered, 1);
}

namespace {

// Takes over the constructors of QueuedSubscriber and adds nothing, so the test runs the front's
// own code.
class TestSubscriber : public ps::queue::QueuedSubscriber<Reading, ReadingImpl> {
 public:
  using QueuedSubscriber::QueuedSubscriber;
};

}  // namespace

TEST(Front, StampsArrivalTimeAndForwardsToTheCore) {
  TestSubscriber subscriber({latency(60000)});
  const long now = util::currentTimeMillis();
  // The front's newData has no arrival argument, unlike the core's; the front supplies the time.
  // The next sample, 3600000 ms old against a latency of 60000, is dropped only if it does.
  subscriber.newData(std::make_unique<ReadingImpl>(0, 1.0), seconds(now), 1);
  subscriber.newData(std::make_unique<ReadingImpl>(0, 2.0), seconds(now - 3600000), 1);  // an hour late
  subscriber.newData(std::make_unique<ReadingImpl>(0, 3.0), seconds(now), 1);

  ps::Subscriber<Reading>* seen = nullptr;
  std::vector<double> values;
  // The samples are already queued when the listener joins, and it receives them before
  // subscribeAsync returns.
  auto subscription =
      subscriber.subscribeAsync(filterOf(), [&](ps::Subscriber<Reading>& s, const ps::DataEvent<Reading>& event) {
        seen = &s;
        values.push_back(event.getData()->getValue());
      });
  EXPECT_EQ(values, (std::vector<double>{1.0, 3.0})) << "the late sample is dropped";
  ASSERT_NE(seen, nullptr);
  EXPECT_NE(seen, &subscriber) << "callbacks receive the core, which outlives the front";
  // With the listener gone, 4.0 stays in the queue for read() to find.
  subscription->close();
  subscriber.newData(std::make_unique<ReadingImpl>(0, 4.0), seconds(now), 1);
  EXPECT_EQ(valuesOf(subscriber.read(0)), (std::vector<double>{4.0}));
  subscriber.close();
  EXPECT_THROW(subscriber.read(0), IllegalStateException);
}
