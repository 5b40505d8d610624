// Publish-to-receive throughput and latency of the rux publish/subscribe binding against raw
// ZeroMQ carrying the same three frames over the same socket pattern, in one run:
//
//   binding: Publisher::publish -> DEALER -inproc-> transport poller (ROUTER -> PUB) -tcp-> SUB ->
//            the same poller thread: read, parse, queue, asynchronous subscription callback
//   raw:     DEALER send of prebuilt frames -inproc-> one poller thread (ROUTER -> PUB) -tcp-> SUB ->
//            the same thread receives the three frames
//
// for a small structure (AzrotSv) and a large one (PresetDataStruct with guide stars).
// Throughput keeps at most a window of samples in flight; both PUB sockets queue without limit,
// since a busy PUB drops long before its high-water mark is really reached. Latency is one sample
// at a time, from the publish call to the callback, on the steady clock. Also printed: the CPU time
// that the receiving poller thread spends per sample.
//
//   rux_pubsub_benchmark [--samples N] [--latency-samples N] [--rounds N] [--window N] [--guide-stars N]

#include <dirent.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <zmq.hpp>

#include "../../tests/rux_ps/Samples.hpp"
#include "corla/rux/detail/ps/RuxDataEntity.hpp"
#include "rux.pb.h"
#include "vantor/corla/CorlaTypeTraits.hpp"
#include "vantor/corla/ps/Publisher.hpp"
#include "vantor/corla/ps/Subscriber.hpp"
#include "vantor/corla/rux/RuxCorla.hpp"
#include "vantor/corla/rux/RuxHelpers.hpp"
#include "vantor/corla/util/util.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

struct Options {
  long samples = 200000;
  long latencySamples = 5000;
  int rounds = 3;
  long window = 200;
  int guideStars = 10;
};

[[noreturn]] void fail(const char* why) {
  std::fprintf(stderr, "benchmark failed: %s\n", why);
  std::exit(1);
}

// CPU seconds that the threads named `name` of this process have used.
double threadCpuSeconds(const std::string& name) {
  double seconds = 0;
  DIR* tasks = opendir("/proc/self/task");
  if (tasks == nullptr) return 0;
  while (const dirent* task = readdir(tasks)) {
    if (task->d_name[0] == '.') continue;
    const std::string dir = std::string("/proc/self/task/") + task->d_name;
    std::ifstream comm(dir + "/comm");
    std::string threadName;
    std::getline(comm, threadName);
    if (threadName != name) continue;
    std::ifstream stat(dir + "/stat");
    const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));  // from field 3, the state
    std::string field;
    unsigned long long ticks = 0;
    for (int number = 3; number <= 15 && fields >> field; ++number) {
      if (number == 14 || number == 15) ticks += std::stoull(field);  // user and system time
    }
    seconds += static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
  }
  closedir(tasks);
  return seconds;
}

// Arrivals seen by a receiving side: a count and the time of the last one.
struct Arrivals {
  std::atomic<long> count{0};
  std::atomic<Clock::rep> last{0};

  void note() {
    last.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed);
    count.fetch_add(1, std::memory_order_release);
  }
  // Spins until `target` arrivals; false after 10 s.
  bool waitFor(long target) const {
    const auto until = Clock::now() + 10s;
    while (count.load(std::memory_order_acquire) < target) {
      if (Clock::now() > until) return false;
    }
    return true;
  }
};

struct Result {
  double perSecond = 0;
  double pollerMicrosPerSample = 0;
  double medianMicros = 0;
  double p99Micros = 0;
};

// One way of sending samples and being told of their arrival.
class Path {
 public:
  virtual ~Path() = default;

  Result measure(const Options& options) {
    connect();
    Result result;
    const long start = arrivals_.count.load();
    const double cpuBefore = threadCpuSeconds(pollerName());
    const auto begin = Clock::now();
    for (long sent = 0; sent < options.samples; ++sent) {
      if (!arrivals_.waitFor(start + sent - options.window + 1)) fail("samples were lost");
      send();
    }
    if (!arrivals_.waitFor(start + options.samples)) fail("samples were lost");
    result.perSecond = options.samples / std::chrono::duration<double>(Clock::now() - begin).count();
    result.pollerMicrosPerSample = (threadCpuSeconds(pollerName()) - cpuBefore) * 1e6 / options.samples;

    std::vector<double> micros;
    micros.reserve(options.latencySamples);
    for (long i = 0; i < options.latencySamples; ++i) {
      const long target = arrivals_.count.load() + 1;
      const auto sentAt = Clock::now();
      send();
      if (!arrivals_.waitFor(target)) fail("a sample was lost");
      const Clock::time_point arrivedAt{Clock::duration(arrivals_.last.load())};
      micros.push_back(std::chrono::duration<double, std::micro>(arrivedAt - sentAt).count());
    }
    std::sort(micros.begin(), micros.end());
    result.medianMicros = micros[micros.size() / 2];
    result.p99Micros = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
    return result;
  }

 protected:
  virtual void send() = 0;
  virtual std::string pollerName() const = 0;
  Arrivals arrivals_;

 private:
  // Sends until samples arrive (the subscription has reached the publisher), then lets the rest
  // of them in.
  void connect() {
    const auto until = Clock::now() + 10s;
    while (arrivals_.count.load() == 0) {
      if (Clock::now() > until) fail("the subscriber never received anything");
      send();
      std::this_thread::sleep_for(10ms);
    }
    std::this_thread::sleep_for(100ms);
  }
};

vantor::corla::rux::detail::RuxCorla::Options unlimitedQueues() {
  vantor::corla::rux::detail::RuxCorla::Options options;
  options.publisherHighWaterMark = 0;
  return options;
}

// The binding, its entities made by the layer's creation by name.
template <class T>
class BindingPath : public Path {
 public:
  BindingPath(const std::string& topic, const std::function<void(T&)>& fill)
      : corla_(std::make_shared<vantor::corla::rux::detail::RuxCorla>(unlimitedQueues())) {
    using Traits = vantor::corla::CorlaTypeTraits<T, true>;
    publisher_.reset(static_cast<vantor::corla::ps::Publisher<T>*>(corla_->createEntity(
        vantor::corla::EntityKind::Publisher, Traits::libraryName, Traits::name, "rux.ps://127.0.0.1:0" + topic, {}, {})));
    const std::string bound = corla_->boundEndpoint("tcp://127.0.0.1:0");
    subscriber_.reset(static_cast<vantor::corla::ps::Subscriber<T>*>(
        corla_->createEntity(vantor::corla::EntityKind::Subscriber, Traits::libraryName, Traits::name,
                             "rux.ps://" + bound.substr(6) + topic, {}, {})));
    subscription_ = subscriber_->subscribeAsync(
        {}, typename vantor::corla::ps::Subscriber<T>::EventCallback(
                [this](vantor::corla::ps::Subscriber<T>&, const vantor::corla::ps::DataEvent<T>&) { arrivals_.note(); }));
    sample_ = publisher_->createDataEntity();
    fill(*sample_);
  }
  ~BindingPath() override {
    subscription_->close();
    subscriber_->close();
    publisher_->close();
  }

  std::string bytes() const {
    std::string out;
    dynamic_cast<const vantor::corla::rux::detail::ps::RuxDataEntity<T>&>(*sample_).toByteArray(out);
    return out;
  }

 protected:
  void send() override { publisher_->publish(*sample_, 10s); }
  std::string pollerName() const override { return "rux-poller"; }

 private:
  std::shared_ptr<vantor::corla::rux::detail::RuxCorla> corla_;
  std::unique_ptr<vantor::corla::ps::Publisher<T>> publisher_;
  std::unique_ptr<vantor::corla::ps::Subscriber<T>> subscriber_;
  std::unique_ptr<vantor::corla::ps::Subscription> subscription_;
  std::shared_ptr<T> sample_;
};

// Raw ZeroMQ with the transport's socket pattern and prebuilt frames.
class RawPath : public Path {
 public:
  RawPath(const std::string& topic, std::uint32_t typeHash, std::string data)
      : frame0_(vantor::corla::rux::detail::createFrame0(vantor::corla::util::topicNameHash(topic))),
        header_(header(topic, typeHash)),
        data_(std::move(data)),
        router_(context_, zmq::socket_type::router),
        pub_(context_, zmq::socket_type::pub),
        sub_(context_, zmq::socket_type::sub),
        dealer_(context_, zmq::socket_type::dealer) {
    for (auto* socket : {&router_, &pub_, &sub_, &dealer_}) socket->set(zmq::sockopt::linger, 0);
    router_.bind("inproc://raw-dealers");
    dealer_.connect("inproc://raw-dealers");
    pub_.set(zmq::sockopt::sndhwm, 0);
    pub_.bind("tcp://127.0.0.1:*");
    sub_.set(zmq::sockopt::subscribe, frame0_);
    sub_.connect(pub_.get(zmq::sockopt::last_endpoint));
    poller_ = std::thread([this] { run(); });
  }
  ~RawPath() override {
    stop_ = true;
    poller_.join();
  }

 protected:
  void send() override {
    const auto more = zmq::send_flags::dontwait | zmq::send_flags::sndmore;
    while (!dealer_.send(zmq::buffer(frame0_), more)) std::this_thread::yield();
    (void)dealer_.send(zmq::buffer(header_), more);
    (void)dealer_.send(zmq::buffer(data_), zmq::send_flags::dontwait);
  }
  std::string pollerName() const override { return "raw-poller"; }

 private:
  static std::string header(const std::string& topic, std::uint32_t typeHash) {
    vantor::corla::rux::rr::RuxHeader header;
    header.set_source_timestamp(1.0);
    header.set_topic_id_hash(vantor::corla::util::topicNameHash(topic));
    header.set_sequence_number(0);
    header.set_type_hash(typeHash);
    return header.SerializeAsString();
  }

  void run() {
    pthread_setname_np(pthread_self(), "raw-poller");
    zmq::pollitem_t items[] = {{router_.handle(), 0, ZMQ_POLLIN, 0}, {sub_.handle(), 0, ZMQ_POLLIN, 0}};
    zmq::message_t frames[4];
    while (!stop_) {
      zmq::poll(items, 2, 100ms);
      for (int n = 0; n < 64 && router_.recv(frames[0], zmq::recv_flags::dontwait); ++n) {
        for (int i = 1; i < 4; ++i) (void)router_.recv(frames[i]);
        (void)pub_.send(frames[1], zmq::send_flags::sndmore);
        (void)pub_.send(frames[2], zmq::send_flags::sndmore);
        (void)pub_.send(frames[3], zmq::send_flags::none);
      }
      for (int n = 0; n < 64 && sub_.recv(frames[1], zmq::recv_flags::dontwait); ++n) {
        (void)sub_.recv(frames[2]);
        (void)sub_.recv(frames[3]);
        arrivals_.note();
      }
    }
  }

  const std::string frame0_;
  const std::string header_;
  const std::string data_;
  zmq::context_t context_;
  zmq::socket_t router_, pub_, sub_, dealer_;
  std::atomic<bool> stop_{false};
  std::thread poller_;
};

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

template <class T>
void compare(const std::string& name, const std::string& topic, std::uint32_t typeHash,
             const std::function<void(T&)>& fill, const Options& options) {
  std::vector<Result> raw, binding;
  std::size_t bytes = 0;
  for (int round = 0; round < options.rounds; ++round) {
    BindingPath<T> bindingPath(topic, fill);
    const std::string data = bindingPath.bytes();
    bytes = data.size();
    binding.push_back(bindingPath.measure(options));
    RawPath rawPath(topic, typeHash, data);
    raw.push_back(rawPath.measure(options));
  }
  auto med = [](const std::vector<Result>& results, double Result::*field) {
    std::vector<double> values;
    for (const auto& result : results) values.push_back(result.*field);
    return median(values);
  };
  const double rawRate = med(raw, &Result::perSecond), rate = med(binding, &Result::perSecond);
  const double rawP50 = med(raw, &Result::medianMicros), p50 = med(binding, &Result::medianMicros);
  const double rawP99 = med(raw, &Result::p99Micros), p99 = med(binding, &Result::p99Micros);
  std::printf("%s (%zu bytes of data)\n", name.c_str(), bytes);
  std::printf("  throughput      raw %9.0f/s   binding %9.0f/s   binding/raw %.2f\n", rawRate, rate, rate / rawRate);
  std::printf("  latency median  raw %7.1f us   binding %7.1f us   binding/raw %.2f\n", rawP50, p50, p50 / rawP50);
  std::printf("  latency p99     raw %7.1f us   binding %7.1f us   binding/raw %.2f\n", rawP99, p99, p99 / rawP99);
  std::printf("  poller CPU      raw %7.2f us   binding %7.2f us   per sample\n",
              med(raw, &Result::pollerMicrosPerSample), med(binding, &Result::pollerMicrosPerSample));
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i];
    const long value = std::atol(argv[i + 1]);
    if (key == "--samples") options.samples = value;
    else if (key == "--latency-samples") options.latencySamples = value;
    else if (key == "--rounds") options.rounds = static_cast<int>(value);
    else if (key == "--window") options.window = value;
    else if (key == "--guide-stars") options.guideStars = static_cast<int>(value);
    else fail("unknown option");
  }
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::printf("rux publish/subscribe against raw ZeroMQ: %ld samples, window %ld, %ld latency samples, "
              "median of %d rounds\n",
              options.samples, options.window, options.latencySamples, options.rounds);
  compare<kupolix::AzrotSv>("AzrotSv", "/bench/azrot", 0x7756712f, [](kupolix::AzrotSv& s) { samples::fill(s); },
                            options);
  compare<kupolix::PresetDataStruct>(
      "PresetDataStruct with " + std::to_string(options.guideStars) + " guide stars", "/bench/preset", 0x08696f52,
      [&](kupolix::PresetDataStruct& s) { samples::fill(s, options.guideStars); }, options);
  return 0;
}
