// The peer of the DDS round trip: publishes one record of each kind on its topic, again and again
// so that a subscriber that joins late still gets it, until it is killed (at most a minute).

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "RoundTrip.hpp"
#include "vantor/corla/TevraFactory.hpp"

namespace {

// Publishes the record's sent value through a publisher the layer made by the record's name.
class Sender {
 public:
  virtual ~Sender() = default;
  virtual void send() = 0;
};

template <class T>
class RecordSender : public Sender {
 public:
  RecordSender(vantor::corla::TevraFactory& factory, const std::string& uri)
      : publisher_(factory.getPublisher<T>(uri)), record_(publisher_->createDataEntity()) {
    kupolrax_round_trip::sent(*record_);
  }
  void send() override { publisher_->publish(*record_, std::chrono::milliseconds(0)); }

 private:
  std::unique_ptr<vantor::corla::ps::Publisher<T>> publisher_;
  std::shared_ptr<T> record_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <topic prefix>\n", argv[0]);
    return 2;
  }
  const std::string prefix = argv[1];
  try {
    vantor::corla::TevraFactory factory;
    std::vector<std::unique_ptr<Sender>> senders;
#define KUPOLRAX_SENDER(Record, MEMBERS, count) \
  senders.push_back(                            \
      std::make_unique<RecordSender<kupolrax::Record>>(factory, kupolrax_round_trip::uri(prefix, #Record)));
    KUPOLRAX_RECORDS(KUPOLRAX_SENDER)
#undef KUPOLRAX_SENDER
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (std::chrono::steady_clock::now() < end) {
      for (auto& sender : senders) sender->send();
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "dds peer: %s\n", e.what());
    return 1;
  }
  return 0;
}
