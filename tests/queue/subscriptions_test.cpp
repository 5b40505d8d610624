// Filters, readDataEvents, poll, synchronous and asynchronous subscriptions, callback failures.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

#include "QueueTestSupport.hpp"
#include "corla/CorlaException.hpp"

using namespace queue_test;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Sub = ps::Subscriber<Reading>;
using Ev = ps::DataEvent<Reading>;

namespace {

void ignoreEvent(Sub&, const Ev&) {}
// The parameter list picks the kind of asynchronous subscription: a callable that takes an event
// is a listener, one that takes only the subscriber is a notifier.
void ignoreNotice(Sub&) {}

// Makes a new object on each call, so two filters on channel(1) hold different pointers to an
// equal instance. The "same instance" case relies on this to show that pointer identity does not
// decide.
std::shared_ptr<Reading> channel(int c) { return std::make_shared<KeyedReadingImpl>(c, 0.0); }

// Queued events: FIRST 1.0, NEXT 2.0, NEXT 3.0, NO_LONGER_ALIVE, FIRST 4.0.
void fillMixedQueue(Core<>& core) {
  for (double v : {1.0, 2.0, 3.0}) deliver(core, v);
  // Ends the instance's life, which is why 4.0 comes back as a FIRST_SAMPLE and not as a
  // NEXT_SAMPLE.
  deliverNotAlive(core);
  deliver(core, 4.0);
}

// An event without valid data shows up as -1.0, which no sample in these tests uses. Each element
// is dereferenced, so callers must leave out empty ones.
std::vector<double> valuesOf(const EventVector& events) {
  std::vector<double> values;
  for (const auto& event : events) values.push_back(event->hasValidData() ? event->getData()->getValue() : -1.0);
  return values;
}

}  // namespace

// Two filters intersect when one event could match both: the instances, the states and the event
// sets must all overlap. NOT_ALIVE with NO_LONGER_ALIVE meets any state with NO_LONGER_ALIVE and
// FIRST_SAMPLE, but not any state with FIRST_SAMPLE alone. Whether either side is asynchronous
// makes no difference.
TEST(FilterCheck, SubscriptionsWhoseFiltersIntersectAreRefused) {
  struct Subscribing {
    bool async;
    Filter filter;
  };
  struct Case {
    const char* name;
    std::vector<Subscribing> existing;
    Subscribing added;
    // The outcome expected for the added subscription only. Those in existing must all be
    // accepted, or the row proves nothing.
    bool refused;
  };
  // Names all three event kinds, to set beside filterOf(), whose empty set means the same.
  const Filter everything = filterOf(ps::ANY_INSTANCE_STATE, {ps::FIRST_SAMPLE, ps::NEXT_SAMPLE, ps::NO_LONGER_ALIVE});
  const std::vector<Case> cases = {
      {"first filter of all kinds", {}, {false, everything}, false},
      {"disjoint events",
       {{false, filterOf(ps::ANY_INSTANCE_STATE, {ps::FIRST_SAMPLE})}},
       {false, filterOf(ps::ANY_INSTANCE_STATE, {ps::NEXT_SAMPLE})},
       false},
      {"empty event set means every event",
       {{false, filterOf(ps::ANY_INSTANCE_STATE, {ps::FIRST_SAMPLE})},
        {false, filterOf(ps::ANY_INSTANCE_STATE, {ps::NEXT_SAMPLE})}},
       {false, filterOf()},
       true},
      {"every event beside a disjoint one", {{false, filterOf(ps::ALIVE)}}, {false, everything}, true},
      {"alive and not alive never meet", {{false, filterOf(ps::ALIVE)}}, {false, filterOf(ps::NOT_ALIVE)}, false},
      {"any state meets not alive on a shared event",
       {{false, filterOf(ps::NOT_ALIVE, {ps::NO_LONGER_ALIVE})}},
       {false, filterOf(ps::ANY_INSTANCE_STATE, {ps::NO_LONGER_ALIVE, ps::FIRST_SAMPLE})},
       true},
      {"any state and not alive on other events",
       {{false, filterOf(ps::NOT_ALIVE, {ps::NO_LONGER_ALIVE})}},
       {false, filterOf(ps::ANY_INSTANCE_STATE, {ps::FIRST_SAMPLE})},
       false},
      {"different instances",
       {{false, Filter(channel(1), ps::ANY_INSTANCE_STATE, {})}},
       {false, Filter(channel(2), ps::ANY_INSTANCE_STATE, {})},
       false},
      {"same instance",
       {{false, Filter(channel(1), ps::ANY_INSTANCE_STATE, {})}},
       {false, Filter(channel(1), ps::ANY_INSTANCE_STATE, {})},
       true},
      {"asynchronous after synchronous", {{false, filterOf()}}, {true, filterOf(ps::ALIVE)}, true},
      {"synchronous after asynchronous", {{true, filterOf()}}, {false, filterOf(ps::ALIVE)}, true},
      {"two asynchronous", {{true, filterOf()}}, {true, filterOf()}, true},
      {"disjoint asynchronous", {{true, filterOf(ps::ALIVE)}}, {true, filterOf(ps::NOT_ALIVE)}, false},
  };
  for (const auto& c : cases) {
    auto core = makeCore();
    // Holds the existing handles until the added filter has been tried.
    std::vector<std::unique_ptr<ps::Subscription>> handles;
    auto subscribe = [&](const Subscribing& s) {
      handles.push_back(s.async ? core->subscribeAsync(s.filter, ignoreEvent) : core->subscribe(s.filter, ignoreEvent));
    };
    for (const auto& s : c.existing) ASSERT_NO_THROW(subscribe(s)) << c.name;
    // One body serves both outcomes: the line after subscribe is reached only when the filter was
    // accepted, the handler only when it was refused. The exact text tells the refusal from other
    // runtime errors.
    try {
      subscribe(c.added);
      EXPECT_FALSE(c.refused) << c.name;
    } catch (const std::runtime_error& e) {
      EXPECT_TRUE(c.refused) << c.name;
      EXPECT_STREQ(e.what(), "filter intersection") << c.name;
    }
  }
}

TEST(FilterCheck, ClosingASubscriptionFreesItsFilter) {
  auto core = makeCore();
  auto first = core->subscribeAsync(filterOf(), ignoreNotice);
  EXPECT_THROW(core->subscribe(filterOf(), ignoreEvent), std::runtime_error);
  // The handle itself lives on, so it is the close and not its destruction that frees the filter.
  // The refusal before it also shows that a notifier blocks a synchronous subscription.
  first->close();
  EXPECT_NO_THROW(core->subscribe(filterOf(), ignoreEvent));
}

TEST(NegativeTimeouts, AreRefusedWithTheirTexts) {
  auto core = makeCore();
  EventVector events;
  // A plain try block because the text is compared as well as the type. FAIL is reached only if
  // nothing was thrown, and it leaves the test.
  try {
    core->readDataEvents(filterOf(), events, 0, -1ms);
    FAIL();
  } catch (const vantor::corla::CorlaException& e) {
    EXPECT_STREQ(e.what(), "negative timeout given to readDataEvents");
  }
  try {
    core->poll(0, -1ms);
    FAIL();
  } catch (const vantor::corla::CorlaException& e) {
    EXPECT_STREQ(e.what(), "negative timeout given to poll");
  }
}

TEST(ReadDataEvents, TakesMatchingQueuedEventsByCountAndAppends) {
  auto core = makeCore();
  fillMixedQueue(*core);
  EventVector events(1);  // appended to, not cleared
  EXPECT_EQ(
      core->readDataEvents(filterOf(ps::ANY_INSTANCE_STATE, {ps::FIRST_SAMPLE, ps::NO_LONGER_ALIVE}), events, 2, 0ms),
      2u);
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(valuesOf(EventVector(events.begin() + 1, events.end())), (std::vector<double>{1.0, -1.0}));
  EXPECT_EQ(events[2]->getInstanceState(), ps::NOT_ALIVE);

  events.clear();
  EXPECT_EQ(core->readDataEvents(filterOf(ps::ALIVE), events, 0, 0ms), 3u);
  EXPECT_EQ(valuesOf(events), (std::vector<double>{2.0, 3.0, 4.0}));
  EXPECT_TRUE(drainEvents(*core).empty());
}

TEST(ReadDataEvents, ReturnsWhenTheCountArrivesOrAfterTheTimeout) {
  auto core = makeCore();
  deliver(*core, 1.0);
  deliver(*core, 2.0);
  EventVector events;
  std::thread producer([&] {
    // Lets the reader collect the two queued events and start waiting for the third.
    std::this_thread::sleep_for(20ms);
    deliver(*core, 3.0);
  });
  auto start = Clock::now();
  EXPECT_EQ(core->readDataEvents(filterOf(), events, 3, 20s), 3u);
  // Far below the 20 s timeout, so it was the count that ended the wait.
  EXPECT_LT(Clock::now() - start, 10s);
  producer.join();
  EXPECT_EQ(valuesOf(events), (std::vector<double>{1.0, 2.0, 3.0}));
  EXPECT_TRUE(drainEvents(*core).empty()) << "the arrival went to the waiting call, not to the queue";

  deliver(*core, 4.0);
  events.clear();
  start = Clock::now();
  // Only 4.0 is there, so the call waits its whole 50 ms and then returns what it has instead of
  // failing.
  EXPECT_EQ(core->readDataEvents(filterOf(), events, 3, 50ms), 1u);
  EXPECT_GE(Clock::now() - start, 50ms);
}

TEST(Poll, RunsEachQueuedEventThroughTheFirstMatchingSubscription) {
  auto core = makeCore();
  fillMixedQueue(*core);
  std::vector<double> firsts, nexts;
  const auto caller = std::this_thread::get_id();
  // Combined with &= so that one callback on a wrong thread leaves it false for good.
  bool onCaller = true;
  auto a = core->subscribe(filterOf(ps::ALIVE, {ps::FIRST_SAMPLE}), [&](Sub&, const Ev& e) {
    firsts.push_back(e.getData()->getValue());
    onCaller &= std::this_thread::get_id() == caller;
  });
  auto b = core->subscribe(filterOf(ps::ALIVE, {ps::NEXT_SAMPLE}),
                           [&](Sub&, const Ev& e) { nexts.push_back(e.getData()->getValue()); });
  // The count covers events run through any subscription: 1.0 goes to a, 2.0 and 3.0 to b, and the
  // poll stops. The next one passes over the not-alive event, which neither filter matches, and
  // runs 4.0.
  EXPECT_EQ(core->poll(3, 0ms), 3u);
  EXPECT_EQ(core->poll(0, 0ms), 1u);
  EXPECT_EQ(firsts, (std::vector<double>{1.0, 4.0}));
  EXPECT_EQ(nexts, (std::vector<double>{2.0, 3.0}));
  EXPECT_TRUE(onCaller);
  auto left = drainEvents(*core);
  ASSERT_EQ(left.size(), 1u) << "an event no subscription matches stays queued";
  EXPECT_EQ(left[0]->getInstanceEvent(), ps::NO_LONGER_ALIVE);
}

TEST(Poll, WaitsForArrivalsAndRunsThemOnThePollingThread) {
  auto core = makeCore();
  std::vector<double> values;
  bool onCaller = true;
  const auto caller = std::this_thread::get_id();
  auto subscription = core->subscribe(filterOf(), [&](Sub&, const Ev& e) {
    values.push_back(e.getData()->getValue());
    onCaller &= std::this_thread::get_id() == caller;
  });
  // One sample is queued and one arrives later, so a poll for two has to join both sources and
  // keep their order.
  deliver(*core, 1.0);
  std::thread producer([&] {
    std::this_thread::sleep_for(20ms);
    deliver(*core, 2.0);
  });
  auto start = Clock::now();
  EXPECT_EQ(core->poll(2, 20s), 2u);
  EXPECT_LT(Clock::now() - start, 10s);
  producer.join();
  EXPECT_EQ(values, (std::vector<double>{1.0, 2.0}));
  EXPECT_TRUE(onCaller);

  deliver(*core, 3.0);
  start = Clock::now();
  // With one event for a count of two, the poll runs it and then waits out the remaining time.
  EXPECT_EQ(core->poll(2, 50ms), 1u);
  EXPECT_GE(Clock::now() - start, 50ms);
}

// The first callback holds the poll past its 30 ms while the producer delivers three more samples.
// The poll has already taken charge of these, so it must still run them after its time is up, or
// they would be lost to everyone.
TEST(Poll, DeliversEventsHandedOverWhenItsTimeRunsOut) {
  auto core = makeCore();
  std::vector<double> values;
  // These two flags fix the order: the producer starts only once the first callback is running,
  // and that callback goes on only once all three samples are delivered.
  std::atomic<bool> inCallback{false}, producerDone{false};
  auto subscription = core->subscribe(filterOf(), [&](Sub&, const Ev& e) {
    values.push_back(e.getData()->getValue());
    // Only the first callback waits for the producer; the other three return at once.
    if (values.size() != 1) return;
    inCallback = true;
    while (!producerDone) std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(40ms);  // outlast the poll's time-out
  });
  deliver(*core, 1.0);
  std::thread producer([&] {
    while (!inCallback) std::this_thread::sleep_for(1ms);
    for (double v : {2.0, 3.0, 4.0}) deliver(*core, v);  // handed over to the waiting poll
    producerDone = true;
  });
  // A count of 0 makes only the timeout end the poll. The result is 4: the queued 1.0 and the
  // three handed over during its callback.
  EXPECT_EQ(core->poll(0, 30ms), 4u);
  producer.join();
  EXPECT_EQ(values, (std::vector<double>{1.0, 2.0, 3.0, 4.0}));
}

// The poll still counts both events although each callback threw. Nothing is printed, unlike the
// failures of asynchronous listeners tested below. The second callback throws an int, so catching
// std::exception alone would not be enough.
TEST(Poll, CallbackExceptionsAreSwallowedWithoutOutput) {
  auto core = makeCore();
  auto a = core->subscribe(filterOf(ps::ANY_INSTANCE_STATE, {ps::FIRST_SAMPLE}),
                           [](Sub&, const Ev&) { throw std::runtime_error("boom"); });
  auto b = core->subscribe(filterOf(ps::ANY_INSTANCE_STATE, {ps::NEXT_SAMPLE}), [](Sub&, const Ev&) { throw 42; });
  deliver(*core, 1.0);
  deliver(*core, 2.0);
  testing::internal::CaptureStderr();
  EXPECT_EQ(core->poll(0, 0ms), 2u);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(AsyncListener, TakesQueuedThenNewMatchingEventsUntilClosed) {
  auto core = makeCore();
  fillMixedQueue(*core);
  std::vector<double> values;
  std::thread::id deliveredOn;
  auto subscription = core->subscribeAsync(filterOf(ps::ALIVE), [&](Sub&, const Ev& e) {
    values.push_back(e.getData()->getValue());
    deliveredOn = std::this_thread::get_id();
  });
  // The queued events are run before subscribeAsync returns, so the values can be checked without
  // waiting.
  EXPECT_EQ(values, (std::vector<double>{1.0, 2.0, 3.0, 4.0}));
  EXPECT_EQ(drainEvents(*core).size(), 1u) << "the not-alive event does not match";

  // A separate thread shows that the listener does not run on the thread that subscribed. Joining
  // it at once makes the callback's writes visible to the checks below.
  std::thread([&] { deliver(*core, 5.0); }).join();
  EXPECT_EQ(values.back(), 5.0);
  EXPECT_NE(deliveredOn, std::this_thread::get_id());
  EXPECT_TRUE(core->read(0).empty()) << "a taken event is not queued";

  // Closed twice on purpose: a second close must do nothing. The next sample then stays queued for
  // read instead of reaching the listener.
  subscription->close();
  subscription->close();
  deliver(*core, 6.0);
  EXPECT_EQ(values.size(), 5u);
  EXPECT_EQ(valuesOf(core->read(0)), (std::vector<double>{6.0}));
}

// The two queued samples bring a single notice, whose read(0) takes both. The notice for 3.0 then
// finds only that one, which gives {1.0, 2.0} and {3.0}.
TEST(AsyncNotifier, IsToldOnceAboutQueuedEventsThenAboutEachNewOne) {
  auto core = makeCore();
  deliver(*core, 1.0);
  deliver(*core, 2.0);
  std::vector<std::vector<double>> readInNotifier;
  auto subscription =
      core->subscribeAsync(filterOf(), [&](Sub& s) { readInNotifier.push_back(::valuesOf(s.read(0))); });
  deliver(*core, 3.0);
  EXPECT_EQ(readInNotifier, (std::vector<std::vector<double>>{{1.0, 2.0}, {3.0}}))
      << "the notifier reads what it was told about";
}

// Each handle keeps the subscriber alive by itself, whether synchronous or asynchronous. The weak
// pointer therefore expires only after the test's own pointer and both handles are gone.
TEST(SubscriptionHandle, KeepsTheSubscriberAlive) {
  auto core = makeCore();
  std::weak_ptr<Core<>> weak = core;
  auto sync = core->subscribe(filterOf(ps::ALIVE), ignoreEvent);
  auto async = core->subscribeAsync(filterOf(ps::NOT_ALIVE), ignoreNotice);
  core.reset();
  EXPECT_FALSE(weak.expired());
  sync.reset();
  EXPECT_FALSE(weak.expired());
  async.reset();
  EXPECT_TRUE(weak.expired());
}

TEST(CallbackFailures, AreReportedAsGivenAndNeverLoseTheEvent) {
  struct Case {
    const char* name;
    bool notifier;
    std::function<void()> failure;
    // Compared in full, down to the space before the line end, so any change to a message shows
    // here.
    std::string stderrText;
    // Whether the sample can still be read afterwards. A listener has taken the event by the time
    // it throws, while a notifier is only told about it and leaves it queued.
    bool queued;
  };
  const std::vector<Case> cases = {
      {"listener, standard exception", false, [] { throw std::logic_error("boom"); },
       "Exception occured in listener: boom\n", false},
      {"listener, anything else", false, [] { throw 42; }, "Exception occurred in listener \n", false},
      {"notifier, runtime error", true, [] { throw std::runtime_error("boom"); },
       "Exception occurred in notifier: boom\n", true},
  };
  for (const auto& c : cases) {
    auto core = makeCore();
    auto subscription = c.notifier ? core->subscribeAsync(filterOf(), [&](Sub&) { c.failure(); })
                                   : core->subscribeAsync(filterOf(), [&](Sub&, const Ev&) { c.failure(); });
    testing::internal::CaptureStderr();
    deliver(*core, 1.0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.stderrText) << c.name;
    EXPECT_EQ(core->read(0).size(), c.queued ? 1u : 0u) << c.name;
  }
}

TEST(CallbackFailures, OtherNotifierFailuresReachTheDeliverer) {
  auto core = makeCore();
  deliver(*core, 1.0);
  // With 1.0 queued, subscribeAsync calls the notifier at once, so the int reaches the subscribing
  // caller and no subscription is made.
  EXPECT_THROW(core->subscribeAsync(filterOf(), [](Sub&) { throw 7; }), int);

  bool failing = false;  // nothing was registered above, so the same filter is free
  auto subscription = core->subscribeAsync(filterOf(), [&](Sub&) {
    // Must not throw while subscribeAsync gives its notice about 1.0, or the subscription would
    // not exist. The flag is set only afterwards, so that the throw comes out of deliver.
    if (failing) throw 7;
  });
  failing = true;
  EXPECT_THROW(deliver(*core, 2.0), int);
  // The sample whose notice failed is still queued, next to the one no notifier ever read.
  EXPECT_EQ(valuesOf(core->read(0)), (std::vector<double>{1.0, 2.0}));
}

// A new event goes to the asynchronous listeners first, then to the waiting readDataEvents and
// poll calls, and only then to the notifiers, whatever the order of their random ids: a listener
// never loses an event it matches to a waiter, and a waiter is never starved by a notifier. Each
// trial makes new subscriptions, so new ids; samples keep arriving while the waiter waits.
TEST(Dispatch, AsynchronousListenerNeverLosesAnEventToAWaiter) {
  for (int trial = 0; trial < 40; ++trial) {
    auto core = makeCore();
    std::atomic<int> heard{0};
    auto subscription = core->subscribeAsync(filterOf(), [&](Sub&, const Ev&) { ++heard; });
    EventVector taken;
    // The 200 ms wait spans the ten deliveries, which are 5 ms apart, so samples arrive while the
    // waiter competes for them. It should get none and run into its timeout.
    std::thread waiter([&] { core->readDataEvents(filterOf(), taken, 1, 200ms); });
    constexpr int kSamples = 10;
    for (int i = 0; i < kSamples; ++i) {
      deliver(*core, i);
      std::this_thread::sleep_for(5ms);
    }
    waiter.join();
    EXPECT_EQ(heard, kSamples) << "trial " << trial;
    EXPECT_TRUE(taken.empty()) << "trial " << trial;
  }
}

TEST(Dispatch, WaitingReadDataEventsGetsAnEventThatANotifierAlsoMatches) {
  for (int trial = 0; trial < 20; ++trial) {
    auto core = makeCore();
    std::atomic<int> notices{0};
    // The notifier only counts and reads nothing, so it never removes a sample that the waiter
    // could have.
    auto subscription = core->subscribeAsync(filterOf(), [&](Sub&) { ++notices; });
    EventVector taken;
    std::atomic<bool> done{false};
    std::thread waiter([&] {
      core->readDataEvents(filterOf(), taken, 1, 1000ms);
      done = true;
    });
    // Offers up to 100 samples and stops early once the waiter has returned, so a passing trial is
    // short.
    for (int i = 0; i < 100 && !done; ++i) {
      deliver(*core, i);
      std::this_thread::sleep_for(5ms);
    }
    waiter.join();
    // Read only after the join, since the waiter thread fills the vector. A failure ends the test,
    // so the remaining trials are skipped.
    ASSERT_EQ(taken.size(), 1u) << "trial " << trial;
  }
}
