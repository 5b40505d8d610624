// Closing and destroying entities: close acts once whoever calls it, closed entities refuse their
// reads, and an entity destroyed without close still leaves the transport.
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Fixture.hpp"
#include "LogCapture.hpp"
#include "corla/CorlaException.hpp"
#include "kupolix/rux/KupolixRuxPubSub.hpp"

namespace ruxps {
namespace {

using kupolix::AzrotSv;
using testing::ElementsAre;
using testing::StrEq;
using testing::ThrowsMessage;
using vantor::corla::IllegalStateException;

// Starts four close calls that may overlap, then joins the threads, so all four have returned and
// written their log lines before the caller goes on.
template <class Entity>
void closeFromFourThreads(Entity& entity) {
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) threads.emplace_back([&] { entity.close(); });
  for (auto& thread : threads) thread.join();
}

TEST(Lifecycle, CloseActsOnceWhoeverCallsIt) {
  auto corla = std::make_shared<RecordingCorla>();
  auto pub = publisher<AzrotSv>(*corla, kAnyPort + "/close");
  auto sub = subscriber<AzrotSv>(*corla, boundUri(*corla, "/close"));
  auto mrv = mrvSubscriber<AzrotSv>(*corla, boundUri(*corla, "/close"));
  // Capturing starts once the three entities exist, so the lines counted below come from closing
  // them.
  LogCapture log;

  closeFromFourThreads(*pub);
  closeFromFourThreads(*sub);
  closeFromFourThreads(*mrv);
  pub->close();
  sub->close();
  mrv->close();

  // Each entity is closed five times but unregisters once. The order is fixed because one entity's
  // threads are joined before the next is closed.
  EXPECT_THAT(corla->calls(6), ElementsAre("registerPublisher", "registerSubscriber", "registerSubscriber",
                                           "unregisterPublisher", "unregisterSubscriber", "unregisterSubscriber"));
  const std::string subscriberClosed = "Subscriber already closed";
  const std::string mrvClosed = "RuxMrvSubscriber already closed";
  // Of four racing calls one acts and three warn, first for the subscriber and then for the
  // most-recent-value subscriber. The later single calls add one line each, which makes eight. The
  // publisher's repeated closes add none at this level.
  EXPECT_THAT(log.texts(log4cplus::WARN_LOG_LEVEL),
              ElementsAre(subscriberClosed, subscriberClosed, subscriberClosed, mrvClosed, mrvClosed, mrvClosed,
                          subscriberClosed, mrvClosed));
  EXPECT_THAT([&] { sub->read(0); }, ThrowsMessage<IllegalStateException>(StrEq(subscriberClosed)));
  EXPECT_THAT([&] { sub->poll(0, 0ms); }, ThrowsMessage<IllegalStateException>(StrEq(subscriberClosed)));
  EXPECT_THAT([&] { mrv->readMostRecent(0ms); }, ThrowsMessage<IllegalStateException>(StrEq(mrvClosed)));
}

// The transport sees an expired handler here, because the weak pointer passed on destruction no
// longer leads to a living entity. The calls are compared without order, since the poller thread
// may drop the last reference to an entity later than the test does.
TEST(Lifecycle, AnEntityDestroyedWithoutCloseUnregistersWithoutWaiting) {
  auto corla = std::make_shared<RecordingCorla>();
  auto pub = publisher<AzrotSv>(*corla, kAnyPort + "/destroyed");
  auto sub = subscriber<AzrotSv>(*corla, boundUri(*corla, "/destroyed"));
  auto mrv = mrvSubscriber<AzrotSv>(*corla, boundUri(*corla, "/destroyed"));
  pub.reset();
  sub.reset();
  mrv.reset();
  EXPECT_THAT(corla->calls(6),
              testing::UnorderedElementsAre("registerPublisher", "registerSubscriber", "registerSubscriber",
                                            "unregisterPublisher, no handler", "unregisterSubscriber, no handler",
                                            "unregisterSubscriber, no handler"));
}

}  // namespace
}  // namespace ruxps
