// Ways an ordinary program could hang a DDS subscriber or its users for good: entities made or let
// go from inside an asynchronous callback while another thread makes an endpoint of the same topic,
// a callback that publishes on its own topic, huge time-outs, and closes that race. Every scenario
// runs under a watchdog that fails the program within its budget instead of hanging.

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <limits>

#include "Fixture.hpp"
#include "corla/CorlaException.hpp"

namespace ddsps {
namespace {

using Subscriber = ps::Subscriber<kupolix::AzrotSv>;
using Publisher = ps::Publisher<kupolix::AzrotSv>;
using Event = ps::DataEvent<kupolix::AzrotSv>;
using Filter = ps::DataEventFilter<kupolix::AzrotSv>;

void publish(Publisher& publisher, double error) {
  auto entity = publisher.createDataEntity();
  entity->setFollowing_error_rad(error);
  publisher.publish(*entity, 0ms);
}

// Thread A makes a publisher or subscriber on topic X while an asynchronous callback of a
// subscriber of X (thread B, holding its reader) makes a DDS entity, or lets go of the last share
// of an entity that created its topic.
TEST(DdsHangs, EndpointsMadeWhileACallbackOfTheirTopicMakesOrDropsEntities) {
  enum class InCallback { MakePublisher, MakeSubscriber, DropTopicCreator };
  for (const auto inCallback : {InCallback::MakePublisher, InCallback::MakeSubscriber, InCallback::DropTopicCreator}) {
    for (const bool threadAMakesPublisher : {true, false}) {
      const int scenario = static_cast<int>(inCallback) * 2 + (threadAMakesPublisher ? 0 : 1);
      SCOPED_TRACE(scenario);
      Watchdog watchdog(20s, "an endpoint made while a callback of its topic makes or drops entities");
      const std::string x = uriOf("hang_x" + std::to_string(scenario));
      const std::string y = uriOf("hang_y" + std::to_string(scenario));
      auto subscriber = factory().getSubscriber<kupolix::AzrotSv>(x);
      auto publisher = factory().getPublisher<kupolix::AzrotSv>(x);
      // The only user, and so the creator, of topic Y.
      std::shared_ptr<Publisher> creatorOfY = factory().getPublisher<kupolix::AzrotSv>(y);

      std::promise<void> inside;
      std::atomic<bool> done{false};
      std::atomic<bool> finished{false};  // the callback has returned: what it touched is free again
      std::shared_ptr<void> madeInCallback;
      auto subscription = subscriber->subscribeAsync(Filter(), [&](Subscriber&, const Event&) {
        if (done.exchange(true)) return;
        inside.set_value();
        std::this_thread::sleep_for(300ms);  // thread A is making its endpoint meanwhile
        switch (inCallback) {
          case InCallback::MakePublisher:
            madeInCallback = factory().getPublisher<kupolix::AzrotSv>(y);
            break;
          case InCallback::MakeSubscriber:
            madeInCallback = factory().getSubscriber<kupolix::AzrotSv>(y);
            break;
          case InCallback::DropTopicCreator:
            creatorOfY.reset();
            break;
        }
        finished = true;
      });
      auto threadA = std::async(std::launch::async, [&, made = inside.get_future()]() mutable {
        made.wait();
        std::this_thread::sleep_for(50ms);
        if (threadAMakesPublisher) {
          factory().getPublisher<kupolix::AzrotSv>(x)->close();
        } else {
          factory().getSubscriber<kupolix::AzrotSv>(x)->close();
        }
      });
      publish(*publisher, 1);
      threadA.get();
      EXPECT_TRUE(waitUntil([&] { return finished.load(); }));
      subscription.reset();
    }
  }
}

// A callback that publishes on its own topic in the same process is delivered to again, on the
// subscriber's delivery thread rather than inside its own publish; it never hangs.
TEST(DdsHangs, ACallbackPublishingOnItsOwnTopicNeverHangs) {
  Watchdog watchdog(20s, "a callback publishing on its own topic");
  const std::string x = uriOf("hang_echo");
  auto subscriber = factory().getSubscriber<kupolix::AzrotSv>(x);
  auto publisher = factory().getPublisher<kupolix::AzrotSv>(x);
  constexpr int kRounds = 50;
  std::atomic<int> calls{0};
  std::atomic<int> failures{0};
  auto subscription = subscriber->subscribeAsync(Filter(), [&](Subscriber&, const Event& event) {
    ++calls;
    const double round = event.getData()->getFollowing_error_rad();
    if (round >= kRounds) return;
    try {
      publish(*publisher, round + 1);
    } catch (const std::exception&) {
      ++failures;
    }
  });
  publish(*publisher, 1);
  EXPECT_TRUE(waitUntil([&] { return calls.load() + failures.load() >= kRounds; }, 10s))
      << calls.load() << " deliveries, " << failures.load() << " refused publishes";
}

// A huge time-out waits (for ever, near the largest), instead of overflowing into none.
TEST(DdsHangs, HugeTimeOutsWait) {
  const std::string x = uriOf("hang_huge");
  auto subscriber = factory().getSubscriber<kupolix::AzrotSv>(x);
  auto publisher = factory().getPublisher<kupolix::AzrotSv>(x);
  for (const auto timeout :
       {std::chrono::milliseconds::max(), std::chrono::milliseconds(120000LL * 24 * 3600 * 1000)}) {
    Watchdog watchdog(20s, "readDataEvents with a huge time-out");
    std::vector<std::shared_ptr<Event>> events;
    auto later = std::async(std::launch::async, [&] {
      std::this_thread::sleep_for(300ms);
      publish(*publisher, 1);
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(subscriber->readDataEvents(Filter(), events, 1, timeout), 1u) << timeout.count();
    EXPECT_GE(std::chrono::steady_clock::now() - start, 250ms) << "waited for the sample";
    later.get();
  }
}

// Two threads that close one subscriber at once: one closes it, the other finds it closed.
TEST(DdsHangs, ConcurrentClosesCloseOnce) {
  const std::string x = uriOf("hang_close");
  for (int i = 0; i < 20; ++i) {
    std::shared_ptr<Subscriber> subscriber = factory().getSubscriber<kupolix::AzrotSv>(x);
    std::promise<void> go;
    std::shared_future<void> start = go.get_future().share();
    auto closer = [&] {
      start.wait();
      subscriber->close();
    };
    auto a = std::async(std::launch::async, closer);
    auto b = std::async(std::launch::async, closer);
    go.set_value();
    EXPECT_NO_THROW(a.get());
    EXPECT_NO_THROW(b.get());
    EXPECT_THROW(subscriber->read(0), vantor::corla::IllegalStateException);
  }
}

// A topic stays with the participant while any entity of the process uses it, whichever made it.
TEST(DdsHangs, ATopicLivesWhileAnyOfItsUsersDoes) {
  const std::string x = uriOf("hang_users");
  auto creator = factory().getPublisher<kupolix::AzrotSv>(x);
  auto subscriber = factory().getSubscriber<kupolix::AzrotSv>(x);
  creator.reset();
  auto publisher = factory().getPublisher<kupolix::AzrotSv>(x);
  subscriber.reset();
  auto late = factory().getSubscriber<kupolix::AzrotSv>(x);
  ASSERT_TRUE(waitUntil([&] {
    publish(*publisher, 7);
    return !late->read(0).empty();
  }));
}

}  // namespace
}  // namespace ddsps
