// Publish-to-receive throughput and latency of the rux publish/subscribe binding against raw
// ZeroMQ carrying the same three frames over the same socket pattern, in one run:
//
//   binding: Publisher::publish -> DEALER -inproc-> transport poller (ROUTER -> PUB) -tcp-> SUB ->
//            the subscriber's poller thread: read, parse, queue, asynchronous subscription callback
//   raw:     DEALER send of prebuilt frames -inproc-> a poller thread (ROUTER -> PUB) -tcp-> SUB ->
//            the receiving thread takes the three frames
//
// for a small structure (AzrotSv) and a large one (PresetDataStruct with guide stars), twice: with
// publisher and subscriber in one process (one poller thread forwards and receives, as one
// transport object does), then with the subscriber in a process of its own.
// Throughput keeps at most a window of samples in flight; both PUB sockets queue without limit,
// since a busy PUB drops long before its high-water mark is really reached. Latency is one sample
// at a time, from the publish call to the callback, on the steady clock (shared by the processes).
// Also printed: the CPU time that the receiving poller thread spends per sample, and heap
// allocations per sample: in one process per thread (the publishing thread, the poller, ZeroMQ's
// I/O threads), in two per process.
//
//   rux_pubsub_benchmark [--samples N] [--latency-samples N] [--rounds N] [--window N] [--guide-stars N]
//                        [--processes one|two|both]
//   rux_pubsub_benchmark --profile azrot|preset [--samples N]   (binding only, one process, for perf)

#include <dirent.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include <zmq.hpp>

#include "../../tests/rux_ps/Samples.hpp"
#include "AllocationCounter.hpp"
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
using vantor::corla::rux::detail::RuxCorla;

struct Options {
  long samples = 200000;
  long latencySamples = 5000;
  int rounds = 3;
  long window = 200;
  int guideStars = 10;
  bool oneProcess = true;
  bool twoProcesses = true;
};

[[noreturn]] void fail(const char* why) {
  std::fprintf(stderr, "benchmark failed: %s\n", why);
  std::exit(1);
}

// CPU seconds that the threads named `name` of process `pid` have used: the scheduler's run time in
// nanoseconds (schedstat), far finer than the clock ticks of stat.
double threadCpuSeconds(pid_t pid, const std::string& name) {
  double seconds = 0;
  const std::string taskDir = "/proc/" + std::to_string(pid) + "/task";
  DIR* tasks = opendir(taskDir.c_str());
  if (tasks == nullptr) return 0;
  while (const dirent* task = readdir(tasks)) {
    if (task->d_name[0] == '.') continue;
    const std::string dir = taskDir + "/" + task->d_name;
    std::ifstream comm(dir + "/comm");
    std::string threadName;
    std::getline(comm, threadName);
    if (threadName != name) continue;
    std::ifstream schedstat(dir + "/schedstat");
    unsigned long long nanoseconds = 0;
    if (schedstat >> nanoseconds) seconds += static_cast<double>(nanoseconds) * 1e-9;
  }
  closedir(tasks);
  return seconds;
}

// What the receiving side tells the sending side; in memory that both processes map when the
// receiver has a process of its own. Lock-free atomics only, so that it works across processes.
struct Arrivals {
  std::atomic<long> count{0};
  std::atomic<Clock::rep> last{0};
  // Allocations that the receiving side had made when it noted its last arrival.
  std::atomic<std::uint64_t> allocations{0};
  std::atomic<bool> ready{false};  // the receiver's subscription is made
  std::atomic<bool> stop{false};   // the receiver may leave

  void note(std::uint64_t allocationsNow) {
    allocations.store(allocationsNow, std::memory_order_relaxed);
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

// An Arrivals in a shared mapping: the receiving process maps it again through the inherited fd.
class SharedArrivals {
 public:
  SharedArrivals() : fd_(memfd_create("rux-bench-arrivals", 0)) {
    if (fd_ < 0 || ftruncate(fd_, sizeof(Arrivals)) != 0) fail("no shared memory");
    arrivals_ = new (map(fd_)) Arrivals();
  }
  ~SharedArrivals() {
    arrivals_->~Arrivals();
    munmap(arrivals_, sizeof(Arrivals));
    close(fd_);
  }
  SharedArrivals(const SharedArrivals&) = delete;
  SharedArrivals& operator=(const SharedArrivals&) = delete;

  static Arrivals* map(int fd) {
    void* memory = mmap(nullptr, sizeof(Arrivals), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (memory == MAP_FAILED) fail("cannot map shared memory");
    return static_cast<Arrivals*>(memory);
  }

  Arrivals& arrivals() { return *arrivals_; }
  int fd() const { return fd_; }

 private:
  int fd_;
  Arrivals* arrivals_;
};

// Allocations of the receiving side: the receiving thread's in one process, the whole receiving
// process's in two.
std::uint64_t receivingAllocationsInProcess() { return bench::allocationsOf(bench::kReceivingThread); }
std::uint64_t receivingAllocationsOfProcess() { return bench::allocationsOfProcess(); }
std::uint64_t (*receivingAllocations)() = receivingAllocationsInProcess;

// Marks the calling thread as the receiving side, once.
void noteArrival(Arrivals& arrivals) {
  thread_local bool marked = false;
  if (!marked) {
    bench::setAllocationRole(bench::kReceivingThread);
    marked = true;
  }
  arrivals.note(receivingAllocations());
}

struct Result {
  double perSecond = 0;
  double receiverMicrosPerSample = 0;
  double medianMicros = 0;
  double p99Micros = 0;
  // Allocations per sample of the publishing thread, the receiving thread and the other threads
  // (one process), or of the publishing process and the receiving process (two).
  double publisherAllocations = 0;
  double receiverAllocations = 0;
  double otherAllocations = 0;
};

// The sending end of a path; the receiving end notes arrivals in `arrivals`.
class Sender {
 public:
  virtual ~Sender() = default;
  virtual void send() = 0;
};

// Where the receiving thread runs and what it is called.
struct ReceiverThread {
  pid_t pid;
  std::string name;
};

Result measure(Sender& sender, Arrivals& arrivals, const ReceiverThread& receiver, bool twoProcesses,
               const Options& options) {
  // Sends until samples arrive (the subscription has reached the publisher), then lets the rest
  // of them in.
  const auto until = Clock::now() + 10s;
  while (arrivals.count.load() == 0) {
    if (Clock::now() > until) fail("the subscriber never received anything");
    sender.send();
    std::this_thread::sleep_for(10ms);
  }
  std::this_thread::sleep_for(100ms);

  Result result;
  const long start = arrivals.count.load();
  const std::uint64_t publisherBefore =
      twoProcesses ? bench::allocationsOfProcess() : bench::allocationsOf(bench::kPublishingThread);
  const std::uint64_t otherBefore = bench::allocationsOf(bench::kOtherThreads);
  const std::uint64_t receiverBefore = arrivals.allocations.load();
  const double cpuBefore = threadCpuSeconds(receiver.pid, receiver.name);
  const auto begin = Clock::now();
  for (long sent = 0; sent < options.samples; ++sent) {
    if (!arrivals.waitFor(start + sent - options.window + 1)) fail("samples were lost");
    sender.send();
  }
  if (!arrivals.waitFor(start + options.samples)) fail("samples were lost");
  const double samples = static_cast<double>(options.samples);
  result.perSecond = samples / std::chrono::duration<double>(Clock::now() - begin).count();
  result.receiverMicrosPerSample = (threadCpuSeconds(receiver.pid, receiver.name) - cpuBefore) * 1e6 / samples;
  result.publisherAllocations = static_cast<double>((twoProcesses ? bench::allocationsOfProcess()
                                                                  : bench::allocationsOf(bench::kPublishingThread)) -
                                                    publisherBefore) /
                                samples;
  result.receiverAllocations = static_cast<double>(arrivals.allocations.load() - receiverBefore) / samples;
  result.otherAllocations = static_cast<double>(bench::allocationsOf(bench::kOtherThreads) - otherBefore) / samples;

  std::vector<double> micros;
  micros.reserve(options.latencySamples);
  for (long i = 0; i < options.latencySamples; ++i) {
    const long target = arrivals.count.load() + 1;
    const auto sentAt = Clock::now();
    sender.send();
    if (!arrivals.waitFor(target)) fail("a sample was lost");
    const Clock::time_point arrivedAt{Clock::duration(arrivals.last.load())};
    micros.push_back(std::chrono::duration<double, std::micro>(arrivedAt - sentAt).count());
  }
  std::sort(micros.begin(), micros.end());
  if (!micros.empty()) {
    result.medianMicros = micros[micros.size() / 2];
    result.p99Micros = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
  }
  return result;
}

RuxCorla::Options unlimitedQueues() {
  RuxCorla::Options options;
  options.publisherHighWaterMark = 0;
  return options;
}

std::shared_ptr<RuxCorla> newTransport() { return std::make_shared<RuxCorla>(unlimitedQueues()); }

// The binding's publisher, its entities made by the layer's creation by name.
template <class T>
class BindingSender : public Sender {
 public:
  BindingSender(std::shared_ptr<RuxCorla> corla, const std::string& topic, const std::function<void(T&)>& fill)
      : corla_(std::move(corla)), topic_(topic) {
    using Traits = vantor::corla::CorlaTypeTraits<T, true>;
    publisher_.reset(static_cast<vantor::corla::ps::Publisher<T>*>(
        corla_->createEntity(vantor::corla::EntityKind::Publisher, Traits::libraryName, Traits::name,
                             "rux.ps://127.0.0.1:0" + topic, {}, {})));
    sample_ = publisher_->createDataEntity();
    fill(*sample_);
  }
  ~BindingSender() override { publisher_->close(); }

  // The URI under which subscribers reach the publisher.
  std::string subscriberUri() const {
    return "rux.ps://" + corla_->boundEndpoint("tcp://127.0.0.1:0").substr(6) + topic_;
  }

  std::string bytes() const {
    std::string out;
    dynamic_cast<const vantor::corla::rux::detail::ps::RuxDataEntity<T>&>(*sample_).toByteArray(out);
    return out;
  }

  void send() override { publisher_->publish(*sample_, 10s); }

 private:
  std::shared_ptr<RuxCorla> corla_;
  const std::string topic_;
  std::unique_ptr<vantor::corla::ps::Publisher<T>> publisher_;
  std::shared_ptr<T> sample_;
};

// The binding's subscriber, noting each sample in an asynchronous subscription's callback.
template <class T>
class BindingReceiver {
 public:
  BindingReceiver(std::shared_ptr<RuxCorla> corla, const std::string& uri, Arrivals& arrivals)
      : corla_(std::move(corla)) {
    using Traits = vantor::corla::CorlaTypeTraits<T, true>;
    subscriber_.reset(static_cast<vantor::corla::ps::Subscriber<T>*>(
        corla_->createEntity(vantor::corla::EntityKind::Subscriber, Traits::libraryName, Traits::name, uri, {}, {})));
    subscription_ = subscriber_->subscribeAsync(
        {}, typename vantor::corla::ps::Subscriber<T>::EventCallback(
                [&arrivals](vantor::corla::ps::Subscriber<T>&, const vantor::corla::ps::DataEvent<T>&) {
                  noteArrival(arrivals);
                }));
  }
  ~BindingReceiver() {
    subscription_->close();
    subscriber_->close();
  }

 private:
  std::shared_ptr<RuxCorla> corla_;
  std::unique_ptr<vantor::corla::ps::Subscriber<T>> subscriber_;
  std::unique_ptr<vantor::corla::ps::Subscription> subscription_;
};

std::string headerFrame(const std::string& topic, std::uint32_t typeHash) {
  vantor::corla::rux::rr::RuxHeader header;
  header.set_source_timestamp(1.0);
  header.set_topic_id_hash(vantor::corla::util::topicNameHash(topic));
  header.set_sequence_number(0);
  header.set_type_hash(typeHash);
  return header.SerializeAsString();
}

std::string topicFrame(const std::string& topic) {
  return vantor::corla::rux::detail::createFrame0(vantor::corla::util::topicNameHash(topic));
}

// Raw ZeroMQ with the transport's socket pattern and prebuilt frames; with a local subscriber its
// poller thread also receives, as the transport's does.
class RawSender : public Sender {
 public:
  RawSender(const std::string& topic, std::uint32_t typeHash, std::string data, Arrivals* localArrivals)
      : frame0_(topicFrame(topic)),
        header_(headerFrame(topic, typeHash)),
        data_(std::move(data)),
        router_(context_, zmq::socket_type::router),
        pub_(context_, zmq::socket_type::pub),
        sub_(context_, zmq::socket_type::sub),
        dealer_(context_, zmq::socket_type::dealer),
        arrivals_(localArrivals) {
    for (auto* socket : {&router_, &pub_, &sub_, &dealer_}) socket->set(zmq::sockopt::linger, 0);
    router_.bind("inproc://raw-dealers");
    dealer_.connect("inproc://raw-dealers");
    pub_.set(zmq::sockopt::sndhwm, 0);
    pub_.bind("tcp://127.0.0.1:*");
    if (arrivals_ != nullptr) {
      sub_.set(zmq::sockopt::subscribe, frame0_);
      sub_.connect(endpoint());
    }
    poller_ = std::thread([this] { run(); });
  }
  ~RawSender() override {
    stop_ = true;
    poller_.join();
  }

  std::string endpoint() const { return pub_.get(zmq::sockopt::last_endpoint); }

  void send() override {
    const auto more = zmq::send_flags::dontwait | zmq::send_flags::sndmore;
    while (!dealer_.send(zmq::buffer(frame0_), more)) std::this_thread::yield();
    (void)dealer_.send(zmq::buffer(header_), more);
    (void)dealer_.send(zmq::buffer(data_), zmq::send_flags::dontwait);
  }

 private:
  void run() {
    pthread_setname_np(pthread_self(), "raw-poller");
    zmq::pollitem_t items[] = {{router_.handle(), 0, ZMQ_POLLIN, 0}, {sub_.handle(), 0, ZMQ_POLLIN, 0}};
    zmq::message_t frames[4];
    while (!stop_) {
      zmq::poll(items, arrivals_ != nullptr ? 2 : 1, 100ms);
      for (int n = 0; n < 64 && router_.recv(frames[0], zmq::recv_flags::dontwait); ++n) {
        for (int i = 1; i < 4; ++i) (void)router_.recv(frames[i]);
        (void)pub_.send(frames[1], zmq::send_flags::sndmore);
        (void)pub_.send(frames[2], zmq::send_flags::sndmore);
        (void)pub_.send(frames[3], zmq::send_flags::none);
      }
      if (arrivals_ == nullptr) continue;
      for (int n = 0; n < 64 && sub_.recv(frames[1], zmq::recv_flags::dontwait); ++n) {
        (void)sub_.recv(frames[2]);
        (void)sub_.recv(frames[3]);
        noteArrival(*arrivals_);
      }
    }
  }

  const std::string frame0_;
  const std::string header_;
  const std::string data_;
  zmq::context_t context_;
  mutable zmq::socket_t router_, pub_, sub_, dealer_;
  Arrivals* const arrivals_;
  std::atomic<bool> stop_{false};
  std::thread poller_;
};

// Raw ZeroMQ's receiving end in a process of its own: a SUB socket read by one thread.
void receiveRaw(const std::string& endpoint, const std::string& topic, Arrivals& arrivals) {
  zmq::context_t context;
  zmq::socket_t sub(context, zmq::socket_type::sub);
  sub.set(zmq::sockopt::linger, 0);
  sub.set(zmq::sockopt::subscribe, topicFrame(topic));
  sub.connect(endpoint);
  std::thread receiver([&] {
    pthread_setname_np(pthread_self(), "raw-poller");
    zmq::pollitem_t items[] = {{sub.handle(), 0, ZMQ_POLLIN, 0}};
    zmq::message_t frames[3];
    arrivals.ready = true;
    while (!arrivals.stop) {
      zmq::poll(items, 1, 100ms);
      for (int n = 0; n < 64 && sub.recv(frames[0], zmq::recv_flags::dontwait); ++n) {
        (void)sub.recv(frames[1]);
        (void)sub.recv(frames[2]);
        noteArrival(arrivals);
      }
    }
  });
  receiver.join();
}

// The receiving process: started from this executable, it maps the arrivals and receives until
// told to stop (or its parent dies).
class ReceivingProcess {
 public:
  // `what` is "raw" or "binding"; `structure` "azrot" or "preset".
  ReceivingProcess(SharedArrivals& shared, const std::string& what, const std::string& structure,
                   const std::string& address, const std::string& topic)
      : arrivals_(shared.arrivals()) {
    const std::string self = "/proc/self/exe";
    const std::string fd = std::to_string(shared.fd());
    pid_ = fork();
    if (pid_ < 0) fail("cannot fork");
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      execl(self.c_str(), self.c_str(), "--receive", what.c_str(), structure.c_str(), address.c_str(), topic.c_str(),
            fd.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    const auto until = Clock::now() + 10s;
    while (!arrivals_.ready) {
      if (Clock::now() > until) fail("the receiving process did not start");
      std::this_thread::sleep_for(1ms);
    }
  }
  ~ReceivingProcess() {
    arrivals_.stop = true;
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  ReceivingProcess(const ReceivingProcess&) = delete;
  ReceivingProcess& operator=(const ReceivingProcess&) = delete;

  pid_t pid() const { return pid_; }

 private:
  Arrivals& arrivals_;
  pid_t pid_;
};

template <class T>
int receiveWithBinding(const std::string& uri, Arrivals& arrivals) {
  BindingReceiver<T> receiver(newTransport(), uri, arrivals);
  arrivals.ready = true;
  while (!arrivals.stop) std::this_thread::sleep_for(10ms);
  return 0;
}

// The child's side of --receive.
int receive(const std::string& what, const std::string& structure, const std::string& address, const std::string& topic,
            int fd) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  receivingAllocations = receivingAllocationsOfProcess;
  Arrivals& arrivals = *SharedArrivals::map(fd);
  if (what == "raw") {
    receiveRaw(address, topic, arrivals);
    return 0;
  }
  if (structure == "azrot") return receiveWithBinding<kupolix::AzrotSv>(address, arrivals);
  return receiveWithBinding<kupolix::PresetDataStruct>(address, arrivals);
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

struct Structure {
  std::string name;  // as printed
  std::string key;   // "azrot" or "preset", for the receiving process
  std::string topic;
  std::uint32_t typeHash;
};

template <class T>
Result measureBinding(const Structure& s, const std::function<void(T&)>& fill, bool twoProcesses,
                      const Options& options, std::string* bytes = nullptr) {
  if (!twoProcesses) {
    auto corla = newTransport();
    BindingSender<T> sender(corla, s.topic, fill);
    Arrivals arrivals;
    BindingReceiver<T> receiver(corla, sender.subscriberUri(), arrivals);
    if (bytes != nullptr) *bytes = sender.bytes();
    return measure(sender, arrivals, {getpid(), "rux-poller"}, false, options);
  }
  BindingSender<T> sender(newTransport(), s.topic, fill);
  SharedArrivals shared;
  ReceivingProcess receiver(shared, "binding", s.key, sender.subscriberUri(), s.topic);
  if (bytes != nullptr) *bytes = sender.bytes();
  return measure(sender, shared.arrivals(), {receiver.pid(), "rux-poller"}, true, options);
}

Result measureRaw(const Structure& s, const std::string& data, bool twoProcesses, const Options& options) {
  if (!twoProcesses) {
    Arrivals arrivals;
    RawSender sender(s.topic, s.typeHash, data, &arrivals);
    return measure(sender, arrivals, {getpid(), "raw-poller"}, false, options);
  }
  RawSender sender(s.topic, s.typeHash, data, nullptr);
  SharedArrivals shared;
  ReceivingProcess receiver(shared, "raw", s.key, sender.endpoint(), s.topic);
  return measure(sender, shared.arrivals(), {receiver.pid(), "raw-poller"}, true, options);
}

void printAllocations(const char* label, const std::vector<Result>& raw, const std::vector<Result>& binding,
                      double Result::*field) {
  auto med = [field](const std::vector<Result>& results) {
    std::vector<double> values;
    for (const auto& result : results) values.push_back(result.*field);
    return median(values);
  };
  std::printf("  allocations     %-28s raw %6.2f   binding %6.2f   per sample\n", label, med(raw), med(binding));
}

template <class T>
void compare(const Structure& s, const std::function<void(T&)>& fill, bool twoProcesses, const Options& options) {
  std::vector<Result> raw, binding;
  std::string data;
  for (int round = 0; round < options.rounds; ++round) {
    binding.push_back(measureBinding<T>(s, fill, twoProcesses, options, &data));
    raw.push_back(measureRaw(s, data, twoProcesses, options));
  }
  auto med = [](const std::vector<Result>& results, double Result::*field) {
    std::vector<double> values;
    for (const auto& result : results) values.push_back(result.*field);
    return median(values);
  };
  const double rawRate = med(raw, &Result::perSecond), rate = med(binding, &Result::perSecond);
  const double rawP50 = med(raw, &Result::medianMicros), p50 = med(binding, &Result::medianMicros);
  const double rawP99 = med(raw, &Result::p99Micros), p99 = med(binding, &Result::p99Micros);
  const double rawCpu = med(raw, &Result::receiverMicrosPerSample),
               cpu = med(binding, &Result::receiverMicrosPerSample);
  std::printf("%s (%zu bytes of data), %s\n", s.name.c_str(), data.size(),
              twoProcesses ? "subscriber in another process" : "one process");
  std::printf("  throughput      raw %9.0f/s   binding %9.0f/s   binding/raw %.2f\n", rawRate, rate, rate / rawRate);
  std::printf("  latency median  raw %7.1f us   binding %7.1f us   binding/raw %.2f\n", rawP50, p50, p50 / rawP50);
  std::printf("  latency p99     raw %7.1f us   binding %7.1f us   binding/raw %.2f\n", rawP99, p99, p99 / rawP99);
  std::printf("  receiving CPU   raw %7.2f us   binding %7.2f us   binding/raw %.2f   per sample (%s)\n", rawCpu, cpu,
              cpu / rawCpu, twoProcesses ? "subscriber's poller" : "poller, forwarding too");
  if (!bench::countingAllocations()) {
    std::printf("  allocations     not counted under a sanitizer\n");
  } else if (twoProcesses) {
    printAllocations("publishing process", raw, binding, &Result::publisherAllocations);
    printAllocations("subscribing process", raw, binding, &Result::receiverAllocations);
  } else {
    printAllocations("publishing thread", raw, binding, &Result::publisherAllocations);
    printAllocations("poller thread", raw, binding, &Result::receiverAllocations);
    printAllocations("ZeroMQ's I/O threads", raw, binding, &Result::otherAllocations);
  }
}

const Structure kAzrot{"AzrotSv", "azrot", "/bench/azrot", 0x7756712f};
const Structure kPreset{"PresetDataStruct", "preset", "/bench/preset", 0x08696f52};

}  // namespace

int main(int argc, char** argv) {
  bench::setAllocationRole(bench::kPublishingThread);
  if (argc == 7 && std::string(argv[1]) == "--receive") {
    return receive(argv[2], argv[3], argv[4], argv[5], std::atoi(argv[6]));
  }
  Options options;
  std::string profile;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i];
    const std::string text = argv[i + 1];
    const long value = std::atol(argv[i + 1]);
    if (key == "--samples")
      options.samples = value;
    else if (key == "--latency-samples")
      options.latencySamples = value;
    else if (key == "--rounds")
      options.rounds = static_cast<int>(value);
    else if (key == "--window")
      options.window = value;
    else if (key == "--guide-stars")
      options.guideStars = static_cast<int>(value);
    else if (key == "--processes") {
      options.oneProcess = text == "one" || text == "both";
      options.twoProcesses = text == "two" || text == "both";
    } else if (key == "--profile")
      profile = text;
    else
      fail("unknown option");
  }
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const auto fillAzrot = [](kupolix::AzrotSv& s) { samples::fill(s); };
  const std::function<void(kupolix::PresetDataStruct&)> fillPreset = [&](kupolix::PresetDataStruct& s) {
    samples::fill(s, options.guideStars);
  };
  if (!profile.empty()) {
    options.latencySamples = 0;
    const Result result = profile == "azrot"
                              ? measureBinding<kupolix::AzrotSv>(kAzrot, fillAzrot, false, options)
                              : measureBinding<kupolix::PresetDataStruct>(kPreset, fillPreset, false, options);
    std::printf("binding %s: %.0f/s, poller %.2f us per sample\n", profile.c_str(), result.perSecond,
                result.receiverMicrosPerSample);
    return 0;
  }
  std::printf(
      "rux publish/subscribe against raw ZeroMQ: %ld samples, window %ld, %ld latency samples, "
      "median of %d rounds\n",
      options.samples, options.window, options.latencySamples, options.rounds);
  Structure preset = kPreset;
  preset.name += " with " + std::to_string(options.guideStars) + " guide stars";
  for (const bool twoProcesses : {false, true}) {
    if (twoProcesses ? !options.twoProcesses : !options.oneProcess) continue;
    compare<kupolix::AzrotSv>(kAzrot, fillAzrot, twoProcesses, options);
    compare<kupolix::PresetDataStruct>(preset, fillPreset, twoProcesses, options);
  }
  return 0;
}
