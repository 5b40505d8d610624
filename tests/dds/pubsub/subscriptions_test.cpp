// Subscriptions of a DDS subscriber made through the corla layer: asynchronous ones with events and
// notifiers, synchronous ones served by poll, readDataEvents, filters, and the most-recent-value
// subscriber.

#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "Fixture.hpp"

namespace ddsps {
namespace {

using Subscriber = ps::Subscriber<kupolix::AzrotSv>;
using Event = ps::DataEvent<kupolix::AzrotSv>;
using Filter = ps::DataEventFilter<kupolix::AzrotSv>;

// Checks which samples reach which subscription, on which kind of call, and how long the waiting
// calls take. Most tests open a Channel on their own topic, register callbacks or call poll or
// readDataEvents, publish numbered samples and compare the numbers that come back. The number
// travels in the following error, so order, gaps and duplicates show in the values. Callbacks may
// run on another thread than the test, so what they share with it is atomic or guarded by a mutex.
struct Channel {
  explicit Channel(const std::string& topic)
      : uri(uriOf(topic)),
        subscriber(factory().getSubscriber<kupolix::AzrotSv>(uri)),
        publisher(factory().getPublisher<kupolix::AzrotSv>(uri)) {}

  void publish(double error) {
    auto entity = publisher->createDataEntity();
    entity->setFollowing_error_rad(error);
    publisher->publish(*entity, 0ms);
  }

  // Members are initialised in this order: uri has to come first because both factory calls use
  // it, and the subscriber exists before the publisher. Destruction runs the other way round.
  std::string uri;
  std::unique_ptr<Subscriber> subscriber;
  std::unique_ptr<ps::Publisher<kupolix::AzrotSv>> publisher;
};

// Collects what callbacks receive, from any thread.
struct Received {
  void add(double value) {
    std::lock_guard<std::mutex> lock(mutex);
    values.push_back(value);
  }
  std::size_t size() {
    std::lock_guard<std::mutex> lock(mutex);
    return values.size();
  }
  // Returns a copy made under the lock, so the caller can compare it while callbacks still add
  // values.
  std::vector<double> all() {
    std::lock_guard<std::mutex> lock(mutex);
    return values;
  }
  std::mutex mutex;
  std::vector<double> values;
};

TEST(DdsSubscriptions, AsynchronousEventsOwnTheirDataAndNotifiersLoseThemNothing) {
  Channel channel("async");
  std::vector<std::shared_ptr<kupolix::AzrotSv>> kept;
  std::mutex keptMutex;
  std::atomic<int> notified{0};
  auto events = channel.subscriber->subscribeAsync(Filter({}, ps::ANY_INSTANCE_STATE, {ps::NEXT_SAMPLE}),
                                                   [&](Subscriber&, const Event& event) {
                                                     std::lock_guard<std::mutex> lock(keptMutex);
                                                     // Keeps the shared pointer beyond the callback; the
                                                     // checks at the end read the data through it, long
                                                     // after the event itself is gone.
                                                     kept.push_back(event.getData());
                                                   });
  auto notifier = channel.subscriber->subscribeAsync(Filter({}, ps::ANY_INSTANCE_STATE, {ps::FIRST_SAMPLE}),
                                                     [&](Subscriber&) { ++notified; });
  for (int i = 0; i < 40; ++i) channel.publish(i);
  // 39 is the last of the values 0 to 39. The lock is taken anew for each check, so the callback
  // can append in between.
  ASSERT_TRUE(waitUntil([&] {
    std::lock_guard<std::mutex> lock(keptMutex);
    return !kept.empty() && kept.back()->getFollowing_error_rad() == 39;
  }));
  EXPECT_GE(notified.load(), 1) << "the first sample of the instance";
  // Whether the listener sees the first sample as new depends on the notifiers' read of it; every
  // further one reaches it, kept after its callback.
  std::lock_guard<std::mutex> lock(keptMutex);
  ASSERT_FALSE(kept.empty());
  EXPECT_EQ(kept.back()->getFollowing_error_rad(), 39);
  // Compares neighbours instead of fixed values: a list that starts at 0 or at 1 passes, while a
  // gap or a duplicate anywhere fails.
  for (std::size_t i = 1; i < kept.size(); ++i) {
    EXPECT_EQ(kept[i]->getFollowing_error_rad(), kept[i - 1]->getFollowing_error_rad() + 1);
  }
}

TEST(DdsSubscriptions, FiltersThatIntersectAreRefused) {
  Channel channel("filters");
  auto any = [](Subscriber&, const Event&) {};
  // This subscription occupies ALIVE with FIRST_SAMPLE. The filters refused below each overlap it:
  // the first is identical, the second covers every state and, with its empty set, every event,
  // and the third shares FIRST_SAMPLE.
  auto first = channel.subscriber->subscribe(Filter({}, ps::ALIVE, {ps::FIRST_SAMPLE}), any);
  // Refused whatever the kind: same events, an "any" state, an empty event set.
  for (auto refused : {Filter({}, ps::ALIVE, {ps::FIRST_SAMPLE}), Filter({}, ps::ANY_INSTANCE_STATE, {}),
                       Filter({}, ps::ALIVE, {ps::FIRST_SAMPLE, ps::NEXT_SAMPLE})}) {
    // The registered subscription is synchronous, yet an asynchronous one is refused too: both
    // kinds are checked against the same registrations.
    EXPECT_EQ(thrownText<std::runtime_error>([&] { channel.subscriber->subscribeAsync(refused, any); }),
              "Filter intersects with an already registered subscription");
    EXPECT_EQ(thrownText<std::runtime_error>([&] { channel.subscriber->subscribe(refused, any); }),
              "Filter intersects with an already registered subscription");
  }
  // Other events, or another state, do not intersect.
  auto next = channel.subscriber->subscribeAsync(Filter({}, ps::ALIVE, {ps::NEXT_SAMPLE}), any);
  // The empty event set overlaps all events, but NOT_ALIVE shares no state with the two ALIVE
  // filters, so this one is accepted.
  auto gone = channel.subscriber->subscribeAsync(Filter({}, ps::NOT_ALIVE, {}), [](Subscriber&) {});
  // Closing frees the filter; closing twice, or after the subscriber, is harmless.
  first->close();
  first->close();
  // The same filter was refused above; it is accepted now only because the first subscription is
  // closed.
  EXPECT_NO_THROW(channel.subscriber->subscribe(Filter({}, ps::ALIVE, {ps::FIRST_SAMPLE}), any));
  channel.subscriber->close();
  next->close();
}

TEST(DdsSubscriptions, CallbacksMayFailCloseOrSubscribeWithoutHarm) {
  Channel channel("reentrant");
  Received received;
  std::unique_ptr<ps::Subscription> added;
  std::unique_ptr<ps::Subscription> self;
  std::atomic<bool> closedItself{false};
  // Publishing starts after this assignment, so self is set when the callback closes it. Sample 0
  // is the first of the instance and does not match NEXT_SAMPLE. Sample 1 then registers the other
  // subscription, 2 throws, 3 closes, and 4 and 5 must not arrive.
  self = channel.subscriber->subscribeAsync(
      Filter({}, ps::ANY_INSTANCE_STATE, {ps::NEXT_SAMPLE}), [&](Subscriber& subscriber, const Event& event) {
        received.add(event.getData()->getFollowing_error_rad());
        if (received.size() == 1) {
          // Registers another kind from inside a callback.
          added = subscriber.subscribe(Filter({}, ps::NOT_ALIVE, {ps::FIRST_SAMPLE}), [](Subscriber&, const Event&) {});
        }
        // The value was added before the throw, so 2 is among the expected values; that 3 follows
        // shows that the failure did not end the subscription.
        if (received.size() == 2) throw std::runtime_error("callback failure");
        if (received.size() == 3) {
          self->close();
          // Set after close has returned, so the waiting test goes on only when the subscription
          // is closed.
          closedItself = true;
        }
      });
  for (int i = 0; i < 6; ++i) EXPECT_NO_THROW(channel.publish(i)) << "no callback failure reaches publish";
  EXPECT_TRUE(waitUntil([&] { return closedItself.load(); }));
  // Gives samples 4 and 5 time to turn up wrongly before the values are compared.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(received.all(), (std::vector<double>{1, 2, 3})) << "nothing after the subscription closed itself";
  EXPECT_NE(added, nullptr);
}

TEST(DdsSubscriptions, ASubscriberClosedFromItsOwnCallbackStopsCleanly) {
  Channel channel("selfclose");
  std::atomic<int> calls{0};
  auto subscription = channel.subscriber->subscribeAsync(Filter(), [&](Subscriber& subscriber, const Event&) {
    ++calls;
    subscriber.close();
  });
  channel.publish(1);
  channel.publish(2);
  EXPECT_TRUE(waitUntil([&] { return calls.load() >= 1; }));
  // Leaves time for a second call, which sample 2 would cause if the close inside the callback had
  // not taken effect.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(calls.load(), 1);
  // The subscription is released first, then its subscriber, both already closed from within the
  // callback.
  subscription.reset();
  channel.subscriber.reset();
}

TEST(DdsSubscriptions, PollDeliversToEverySynchronousSubscriptionUntilItsTimeout) {
  Channel channel("poll");
  EXPECT_EQ(channel.subscriber->poll(0, 0ms), 0u) << "nothing there";
  Received first;
  Received next;
  auto a = channel.subscriber->subscribe(Filter({}, ps::ALIVE, {ps::FIRST_SAMPLE}), [&](Subscriber&, const Event& e) {
    first.add(e.getData()->getFollowing_error_rad());
  });
  auto b = channel.subscriber->subscribe(Filter({}, ps::ALIVE, {ps::NEXT_SAMPLE}), [&](Subscriber&, const Event& e) {
    next.add(e.getData()->getFollowing_error_rad());
    // Thrown after the value is stored: the failing callback must neither stop the poll nor lower
    // its count.
    throw std::runtime_error("swallowed");
  });
  for (int i = 0; i < 50; ++i) channel.publish(i);
  const auto start = std::chrono::steady_clock::now();
  auto late = std::async(std::launch::async, [&] {
    std::this_thread::sleep_for(100ms);
    channel.publish(50);
  });
  // A count of 0 sets no limit. The 50 waiting samples and the one published about 100 ms into the
  // poll make 51.
  EXPECT_EQ(channel.subscriber->poll(0, 1000ms), 51u) << "every sample, taken in more than one take";
  EXPECT_GE(std::chrono::steady_clock::now() - start, 1000ms) << "poll returns only when its time is over";
  late.get();
  // A sample goes to the subscription whose events match its view state, first or further.
  EXPECT_GE(first.size(), 1u);
  // Together with the count from poll, this shows that no sample was lost or given to both
  // subscriptions.
  EXPECT_EQ(first.size() + next.size(), 51u);
}

TEST(DdsSubscriptions, ReadDataEventsByCountAndTimeout) {
  Channel channel("events");
  std::vector<std::shared_ptr<Event>> events;
  EXPECT_EQ(channel.subscriber->readDataEvents({}, events, 0, 0ms), 0u);
  for (int i = 0; i < 40; ++i) channel.publish(i);
  EXPECT_EQ(channel.subscriber->readDataEvents(Filter({}, ps::ALIVE, {}), events, 0, 0ms), 40u);
  ASSERT_EQ(events.size(), 40u);
  for (const auto& event : events) {
    EXPECT_TRUE(event->hasValidData());
    // With an empty event set even the first sample of the instance is expected as NEXT_SAMPLE.
    EXPECT_EQ(event->getInstanceEvent(), ps::NEXT_SAMPLE);
    EXPECT_EQ(event->getInstanceState(), ps::ALIVE) << "the filter's state";
  }
  EXPECT_EQ(events[39]->getData()->getFollowing_error_rad(), 39);

  // By count, with samples arriving later: returns as soon as the count is reached.
  auto later = std::async(std::launch::async, [&] {
    std::this_thread::sleep_for(100ms);
    for (int i = 0; i < 3; ++i) channel.publish(100 + i);
  });
  events.clear();
  // With a count given, a timeout of 0 means waiting without a limit: the samples come only after
  // 100 ms, and the call still has to return all three. With a count of 0, as above, it returns at
  // once.
  EXPECT_EQ(channel.subscriber->readDataEvents({}, events, 3, 0ms), 3u);
  // Waits for the publishing task to end before the next part publishes, so the two do not
  // overlap.
  later.get();

  // Count and timeout: at the end of the timeout with fewer.
  channel.publish(200);
  events.clear();
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(channel.subscriber->readDataEvents({}, events, 3, 300ms), 1u);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);

  // Timeout alone: everything that comes within it.
  later = std::async(std::launch::async, [&] {
    std::this_thread::sleep_for(50ms);
    channel.publish(300);
  });
  start = std::chrono::steady_clock::now();
  // The result counts this call alone: 1, although events still held the sample of the previous
  // call when it began.
  EXPECT_EQ(channel.subscriber->readDataEvents({}, events, 0, 1000ms), 1u);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 1000ms);
  later.get();

  // A filter that names an instance matches nothing of a structure without key.
  channel.publish(400);
  events.clear();
  EXPECT_EQ(channel.subscriber->readDataEvents(
                Filter(channel.publisher->createDataEntity(), ps::ANY_INSTANCE_STATE, {}), events, 0, 0ms),
            0u);
}

TEST(DdsSubscriptions, ReadDataEventsWaitingForACountDoesNotSpin) {
  Channel channel("nospin");
  auto later = std::async(std::launch::async, [&] {
    std::this_thread::sleep_for(400ms);
    channel.publish(1);
  });
  std::vector<std::shared_ptr<Event>> events;
  // std::clock counts processor time of the whole process, not elapsed time. A sleeping wait adds
  // next to nothing, while a loop spinning for 400 ms would add about 0.4 s and exceed the limit
  // of 0.2 s.
  const std::clock_t cpuBefore = std::clock();
  EXPECT_EQ(channel.subscriber->readDataEvents({}, events, 1, 0ms), 1u);
  const double cpuSeconds = static_cast<double>(std::clock() - cpuBefore) / CLOCKS_PER_SEC;
  later.get();
  EXPECT_LT(cpuSeconds, 0.2) << "a wait of 400 ms that burns the processor";
}

TEST(DdsSubscriptions, WaitsWakeForSamplesWhoseWriterHasGone) {
  Channel channel("writergone");
  channel.publish(1);
  channel.publisher.reset();  // the instance of the waiting sample has no writer any more
  std::vector<std::shared_ptr<Event>> events;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(channel.subscriber->readDataEvents({}, events, 1, 3000ms), 1u);
  // The bound lies below the timeout of 3000 ms on purpose: a wait that missed the sample and
  // found it only at the end would still return 1, but too late.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2000ms);
}

TEST(DdsMrvSubscriber, ReadsTheMostRecentValueWithoutTakingIt) {
  const std::string uri = uriOf("mrv");
  // The latency of 1 ms is so short that samples may well be older when they are read; the value
  // is expected all the same.
  auto mrv = factory().getMrvSubscriber<kupolix::AzrotSv>(uri, {std::make_shared<vantor::corla::qos::Latency>(1ms)});
  auto publisher = factory().getPublisher<kupolix::AzrotSv>(uri);
  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(mrv->readMostRecent(100ms).empty());
  EXPECT_GE(std::chrono::steady_clock::now() - start, 100ms) << "sleeps the whole timeout";
  for (int i = 1; i <= 3; ++i) {
    auto entity = publisher->createDataEntity();
    entity->setFollowing_error_rad(i);
    publisher->publish(*entity, 0ms);
  }
  std::vector<std::shared_ptr<kupolix::AzrotSv>> values;
  ASSERT_TRUE(waitUntil([&] { return !(values = mrv->readMostRecent(0ms)).empty(); }));
  ASSERT_EQ(values.size(), 1u);
  EXPECT_EQ(values[0]->getFollowing_error_rad(), 3) << "the latest; a latency QoS changes nothing";
  EXPECT_EQ(mrv->readMostRecent(0ms)[0]->getFollowing_error_rad(), 3) << "still there";
  // Capturing starts just before the closes, so the single expected text is that of the second
  // one.
  LogCapture log;
  mrv->close();
  mrv->close();
  EXPECT_EQ(log.texts(log4cplus::DEBUG_LOG_LEVEL, "tevra.corla.dds.subscriber"),
            (std::vector<std::string>{"MrvSubscriber already closed"}));
}

}  // namespace
}  // namespace ddsps
