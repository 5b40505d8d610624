// A record of each of the ten kinds over DDS between two processes: a peer process publishes one
// of each through publishers that the corla layer made by the records' names; here subscribers and
// most-recent-value subscribers, made the same way, must receive them with every value equal.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "OtherBinding.hpp"
#include "PeerProcess.hpp"
#include "RoundTrip.hpp"
#include "vantor/corla/TevraFactory.hpp"

namespace {

using namespace std::chrono_literals;
using kupolrax_records::equal;
using kupolrax_values::isDefault;

// The first sample the subscriber reads within `timeout`, or null.
template <class T>
std::shared_ptr<T> firstSample(vantor::corla::ps::Subscriber<T>& subscriber, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    auto samples = subscriber.read(1);
    if (!samples.empty()) return samples.front();
    std::this_thread::sleep_for(20ms);
  }
  return nullptr;
}

// Receives one record on a subscriber and a most-recent-value subscriber of its topic.
class Receiver {
 public:
  virtual ~Receiver() = default;
  virtual void check() = 0;
};

template <class T, class Other>
class RecordReceiver : public Receiver {
 public:
  RecordReceiver(vantor::corla::TevraFactory& factory, const std::string& uri, const char* name)
      : name_(name), subscriber_(factory.getSubscriber<T>(uri)), mrvSubscriber_(factory.getMrvSubscriber<T>(uri)) {}

  void check() override {
    SCOPED_TRACE(name_);
    Other expected;
    kupolrax_round_trip::sent(expected);
    auto made = subscriber_->createDataEntity();
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(equal(*made, Other())) << "a subscriber makes records at their defaults";

    auto received = firstSample(*subscriber_, 20s);
    ASSERT_NE(received, nullptr) << "nothing arrived";
    EXPECT_TRUE(equal(*received, expected));

    auto recent = mrvSubscriber_->readMostRecent(5s);
    ASSERT_EQ(recent.size(), 1u) << "a keyless topic holds one instance";
    EXPECT_TRUE(equal(*recent.front(), expected));
  }

 private:
  const char* name_;
  std::unique_ptr<vantor::corla::ps::Subscriber<T>> subscriber_;
  std::unique_ptr<vantor::corla::ps::MrvSubscriber<T>> mrvSubscriber_;
};

TEST(KupolraxRoundTrip, EveryRecordArrivesFromAPeerProcessWithItsValues) {
  const std::string prefix = "kupolrax_rt_" + std::to_string(getpid());
  vantor::corla::TevraFactory factory;
  std::vector<std::unique_ptr<Receiver>> receivers;
#define KUPOLRAX_RECEIVER(Record, MEMBERS, count)                                                \
  receivers.push_back(std::make_unique<RecordReceiver<kupolrax::Record, other_binding::Record>>( \
      factory, kupolrax_round_trip::uri(prefix, #Record), #Record));
  KUPOLRAX_RECORDS(KUPOLRAX_RECEIVER)
#undef KUPOLRAX_RECEIVER

  testsupport::PeerProcess peer({KUPOLRAX_DDS_PEER, prefix});
  ASSERT_TRUE(peer.started());
  for (auto& receiver : receivers) receiver->check();
}

}  // namespace
