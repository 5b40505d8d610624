// Callbacks that call back into their own subscriber, and a thread that holds a lock of its own
// (as an interpreter does) across subscriber calls while another thread delivers.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

#include "QueueTestSupport.hpp"

using namespace queue_test;
using namespace std::chrono_literals;
using Sub = ps::Subscriber<Reading>;
using Ev = ps::DataEvent<Reading>;

namespace {

// The first two contexts run the callback on the thread that delivers, the last two on the thread
// that calls poll.
enum class Context { listener, notifier, pollScan, pollWait };

const char* nameOf(Context context) {
  switch (context) {
    case Context::listener:
      return "asynchronous listener";
    case Context::notifier:
      return "notifier";
    case Context::pollScan:
      return "poll of queued events";
    default:
      return "poll of arriving events";
  }
}

using Action = std::function<void(Sub&, ps::Subscription* own)>;

// Runs `action` from callbacks of a subscription made in `context`, which is offered two samples
// (a waiting poll returns after `expectedCalls`); returns how often the callback ran.
int runFromCallbacks(Context context, const Action& action, std::size_t expectedCalls) {
  auto core = makeCore();
  std::unique_ptr<ps::Subscription> own;
  // Atomic because the listener and notifier contexts count on the delivering thread, while the
  // test thread returns the total.
  std::atomic<int> calls{0};
  // own is looked up when the callback runs, so it must be assigned before the first delivery. The
  // core starts with an empty queue, so no callback runs inside the subscribe call itself, where
  // own would still be null.
  auto onEvent = [&](Sub& s, const Ev&) {
    ++calls;
    action(s, own.get());
  };
  auto deliverTwo = [&] {
    deliver(*core, 1.0);
    deliver(*core, 2.0);
  };
  switch (context) {
    case Context::listener:
      own = core->subscribeAsync(filterOf(ps::ALIVE), onEvent);
      std::thread(deliverTwo).join();
      break;
    case Context::notifier:
      own = core->subscribeAsync(filterOf(ps::ALIVE), [&](Sub& s) {
        ++calls;
        action(s, own.get());
      });
      std::thread(deliverTwo).join();
      break;
    case Context::pollScan:
      own = core->subscribe(filterOf(ps::ALIVE), onEvent);
      // Both samples are queued before the poll, so a zero timeout is enough for it to find them.
      deliverTwo();
      core->poll(0, 0ms);
      break;
    case Context::pollWait: {
      own = core->subscribe(filterOf(ps::ALIVE), onEvent);
      std::thread producer([&] {
        // Gives the poll below time to find an empty queue and start waiting, so that the samples
        // reach it as arrivals.
        std::this_thread::sleep_for(10ms);
        deliverTwo();
      });
      // The poll returns once expectedCalls events have run. A callback that closes its
      // subscription expects 1, since waiting for a second event would last the full 20 s.
      core->poll(expectedCalls, 20s);
      producer.join();
      break;
    }
  }
  return calls;
}

}  // namespace

// Nine actions in four contexts make 36 runs. Each must end with exactly two callbacks for the two
// samples, so a nested call may neither hang, nor lose an event, nor run one twice, even if a
// nested poll runs the second callback.
TEST(Reentrancy, CallbacksMayCallEveryOperationOfTheirSubscriber) {
  const std::vector<std::pair<const char*, Action>> actions = {
      {"read", [](Sub& s, ps::Subscription*) { s.read(0); }},
      {"loanedRead", [](Sub& s, ps::Subscription*) { s.loanedRead(); }},
      {"readDataEvents",
       [](Sub& s, ps::Subscription*) {
         EventVector events;
         s.readDataEvents(filterOf(), events, 0, 0ms);
       }},
      {"readDataEvents waiting",
       [](Sub& s, ps::Subscription*) {
         EventVector events;
         // Both samples are alive, so nothing matches and the call waits out its 2 ms inside the
         // callback.
         s.readDataEvents(filterOf(ps::NOT_ALIVE), events, 1, 2ms);
       }},
      {"poll", [](Sub& s, ps::Subscription*) { s.poll(0, 0ms); }},
      {"poll waiting", [](Sub& s, ps::Subscription*) { s.poll(1, 2ms); }},
      {"subscribe and close",
       [](Sub& s, ps::Subscription*) { s.subscribe(filterOf(ps::NOT_ALIVE), [](Sub&, const Ev&) {})->close(); }},
      {"subscribeAsync and close",
       [](Sub& s, ps::Subscription*) {
         // The outer subscription filters on ALIVE. NOT_ALIVE keeps this one disjoint from it, as
         // an intersecting filter would be refused with an exception.
         s.subscribeAsync(filterOf(ps::NOT_ALIVE), [](Sub& inner) { inner.read(0); })->close();
       }},
      {"createDataEntity", [](Sub& s, ps::Subscription*) { s.createDataEntity(); }},
  };
  for (auto context : {Context::listener, Context::notifier, Context::pollScan, Context::pollWait}) {
    for (const auto& action : actions) {
      EXPECT_EQ(runFromCallbacks(context, action.second, 2), 2) << nameOf(context) << ": " << action.first;
    }
  }
}

// Two samples are offered but one call is expected. The close happens inside the callback it ends,
// so it cannot wait for that callback to return, and the second sample must pass the closed
// subscription by, even when it was already queued.
TEST(Reentrancy, ACallbackThatClosesItsOwnSubscriptionIsNotCalledAgain) {
  for (auto context : {Context::listener, Context::notifier, Context::pollScan, Context::pollWait}) {
    EXPECT_EQ(runFromCallbacks(
                  context, [](Sub&, ps::Subscription* own) { own->close(); }, 1),
              1)
        << nameOf(context);
  }
}

TEST(Reentrancy, ACallbackThatClosesTheSubscriberStillReturns) {
  auto core = makeCore();
  auto subscription = core->subscribeAsync(filterOf(), [](Sub& s, const Ev&) { s.close(); });
  // Delivered on the test thread, so a close that waited for its own callback would hang here. The
  // read that follows throws because the subscriber is closed.
  deliver(*core, 1.0);
  EXPECT_THROW(core->read(0), vantor::corla::IllegalStateException);
}

namespace {

// Like a callable of an interpreter: calling, copying or destroying it takes the interpreter lock.
struct LockingCallable {
  // Both pointers refer to locals of the test, which must outlive every copy of the callable.
  std::recursive_mutex* interpreter;
  std::atomic<int>* calls;

  LockingCallable(std::recursive_mutex* interpreter, std::atomic<int>* calls)
      : interpreter(interpreter), calls(calls) {}
  // The lock protects no data here. It makes a copy wait for the interpreter, so copying under a
  // subscriber lock that a reader needs would show up as a deadlock.
  LockingCallable(const LockingCallable& other) : interpreter(other.interpreter), calls(other.calls) {
    std::lock_guard<std::recursive_mutex> lock(*interpreter);
  }
  ~LockingCallable() { std::lock_guard<std::recursive_mutex> lock(*interpreter); }

  void operator()(Sub&, const Ev&) const {
    std::lock_guard<std::recursive_mutex> lock(*interpreter);
    ++*calls;
  }
};

}  // namespace

TEST(Reentrancy, ALockHeldAcrossReadsButReleasedAroundSubscribeAndCloseNeverDeadlocks) {
  auto core = makeCore();
  // Recursive because the test thread holds it across poll, which may run the synchronous callback
  // on that same thread, and the callback locks it again.
  std::recursive_mutex interpreter;
  std::atomic<int> calls{0};
  std::atomic<bool> done{false};
  // Enters the subscriber first and the interpreter lock second, through the callbacks, while the
  // test thread takes them the other way round. The not-alive event after every hundredth sample
  // makes the next one a FIRST_SAMPLE, which the asynchronous subscription needs.
  std::thread deliverer([&] {
    for (int i = 0; !done; ++i) {
      deliver(*core, i);
      if (i % 100 == 0) deliverNotAlive(*core);
    }
  });
  std::unique_ptr<ps::Subscription> async;
  const auto giveUp = std::chrono::steady_clock::now() + 20s;
  // Runs at least 300 rounds, then goes on until a callback has run or 20 s have passed, so that
  // slow scheduling alone does not fail the final check.
  for (int round = 0; round < 300 || (calls == 0 && std::chrono::steady_clock::now() < giveUp); ++round) {
    {
      std::lock_guard<std::recursive_mutex> lock(interpreter);
      core->read(1);
      EventVector events;
      core->readDataEvents(filterOf(ps::NOT_ALIVE), events, 0, 0ms);
      core->poll(0, 0ms);
    }
    // Made, polled and closed with the interpreter lock released, as the Python module does.
    auto sync = core->subscribe(filterOf(ps::ALIVE, {ps::NEXT_SAMPLE}), LockingCallable(&interpreter, &calls));
    {
      std::lock_guard<std::recursive_mutex> lock(interpreter);
      core->poll(0, 0ms);
    }
    sync->close();
    sync.reset();
    // Must come before the new subscription, whose identical filter would otherwise be refused.
    if (async) async->close();
    async = core->subscribeAsync(filterOf(ps::ALIVE, {ps::FIRST_SAMPLE}), LockingCallable(&interpreter, &calls));
  }
  // The deliverer is stopped and joined before the last handle, the mutex and the counter go away,
  // since its callbacks use them.
  done = true;
  deliverer.join();
  async.reset();
  EXPECT_GT(calls.load(), 0);
}
