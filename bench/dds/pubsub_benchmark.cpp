// Publish-to-receive throughput and latency of the DDS publish/subscribe binding against raw Fast
// DDS, in one run, for a small structure (AzrotSv) and a large one (PresetDataStruct with guide
// stars), best-effort and reliable, with the subscriber in the same process and in another:
//
//   binding: Publisher::publish of an entity -> DataWriter -> DataReader -> the binding's reader
//            listener -> asynchronous subscription callback
//   raw:     DataWriter::write of the same sample, through the structure's own topic data type ->
//            DataReader whose listener takes it
//
// Both use the participants of the DDS transport (loopback; in one process one participant, so
// intra-process delivery; across processes UDP) and one XML profile library per reliability for
// writers and readers alike. Throughput keeps at most a window of samples in flight; a best-effort
// sample that has not come after a pause counts as lost and is printed. Latency is one sample at a
// time, from the publish call to the callback, on the steady clock, which both processes share.
//
//   dds_pubsub_benchmark [--samples N] [--latency-samples N] [--rounds N] [--window N] [--guide-stars N]

#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fastdds/dds/domain/DomainParticipant.hpp>
#include <fastdds/dds/publisher/DataWriter.hpp>
#include <fastdds/dds/publisher/Publisher.hpp>
#include <fastdds/dds/subscriber/DataReader.hpp>
#include <fastdds/dds/subscriber/DataReaderListener.hpp>
#include <fastdds/dds/subscriber/SampleInfo.hpp>
#include <fastdds/dds/subscriber/Subscriber.hpp>
#include <fastdds/dds/topic/Topic.hpp>

#include "kupolix/KupolixSamples.hpp"
#include "kupolix/dds/KupolixDdsEntities.hpp"
#include "kupolix/dds/KupolixDdsTopicDataTypes.hpp"
#include "vantor/corla/TevraFactory.hpp"
#include "vantor/corla/dds/DdsCorla.hpp"
#include "vantor/corla/dds/Profiles.hpp"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
namespace fdds = eprosima::fastdds::dds;
namespace compat = vantor::corla::dds::compat;
namespace kupolix_dds = generated::dds_::kupolix;
namespace ddsimpl = generated::ddsimpl::kupolix;
using vantor::corla::dds::detail::DdsCorla;

// A structure's interface, DDS data entity and topic data type.
template <class I, class E, class P>
struct Structure {
  using Interface = I;
  using Entity = E;
  using PubSubType = P;
  using Sample = typename E::DdsType;
};
using AzrotSv = Structure<kupolix::AzrotSv, ddsimpl::AzrotSv, kupolix_dds::AzrotSvPubSubType>;
using PresetDataStruct =
    Structure<kupolix::PresetDataStruct, ddsimpl::PresetDataStruct, kupolix_dds::PresetDataStructPubSubType>;

constexpr const char* kDomain = "87";

struct Options {
  long samples = 20000;
  long latencySamples = 2000;
  int rounds = 3;
  long window = 100;
  int guideStars = 10;
};

[[noreturn]] void fail(const std::string& why) {
  std::fprintf(stderr, "benchmark failed: %s\n", why.c_str());
  std::exit(1);
}

// The QoS of both sides of every path, by reliability.
const char* const kProfiles = R"(<?xml version="1.0" encoding="UTF-8"?>
<profiles xmlns="http://www.eprosima.com/XMLSchemas/fastRTPS_Profiles">
  <topic profile_name="bench_best_effort_topic"/>
  <publisher profile_name="bench_best_effort_publisher"/>
  <subscriber profile_name="bench_best_effort_subscriber"/>
  <data_writer profile_name="bench_best_effort_datawriter">
    <qos><reliability><kind>BEST_EFFORT</kind></reliability></qos>
    <topic><historyQos><kind>KEEP_LAST</kind><depth>1000</depth></historyQos></topic>
    <historyMemoryPolicy>DYNAMIC_REUSABLE</historyMemoryPolicy>
  </data_writer>
  <data_reader profile_name="bench_best_effort_datareader">
    <qos><reliability><kind>BEST_EFFORT</kind></reliability></qos>
    <topic><historyQos><kind>KEEP_LAST</kind><depth>1000</depth></historyQos></topic>
    <historyMemoryPolicy>DYNAMIC_REUSABLE</historyMemoryPolicy>
  </data_reader>
  <topic profile_name="bench_reliable_topic"/>
  <publisher profile_name="bench_reliable_publisher"/>
  <subscriber profile_name="bench_reliable_subscriber"/>
  <data_writer profile_name="bench_reliable_datawriter">
    <qos><reliability><kind>RELIABLE</kind></reliability></qos>
    <topic><historyQos><kind>KEEP_ALL</kind></historyQos></topic>
    <historyMemoryPolicy>DYNAMIC_REUSABLE</historyMemoryPolicy>
  </data_writer>
  <data_reader profile_name="bench_reliable_datareader">
    <qos><reliability><kind>RELIABLE</kind></reliability></qos>
    <topic><historyQos><kind>KEEP_ALL</kind></historyQos></topic>
    <historyMemoryPolicy>DYNAMIC_REUSABLE</historyMemoryPolicy>
  </data_reader>
</profiles>
)";

std::string profileName(const std::string& library, vantor::corla::dds::detail::ProfileType type) {
  return vantor::corla::dds::detail::getProfileNameByProfileType(type, {{"dds.qos.profile.library", library}});
}

// Arrivals seen by a receiving side, in memory that a receiving process shares: a count, the time
// of the last one, and the receiver's readiness.
struct Arrivals {
  std::atomic<long> count{0};
  std::atomic<Clock::rep> last{0};
  std::atomic<bool> ready{false};
  std::atomic<bool> stop{false};

  void note() {
    last.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed);
    count.fetch_add(1, std::memory_order_release);
  }
  // Spins until `target` arrivals; false after `patience`.
  bool waitFor(long target, Clock::duration patience) const {
    const auto until = Clock::now() + patience;
    while (count.load(std::memory_order_acquire) < target) {
      if (Clock::now() > until) return false;
    }
    return true;
  }
};

// Arrivals in a shared anonymous mapping: visible to a child spawned with its descriptor.
class SharedArrivals {
 public:
  SharedArrivals() {
    fd_ = memfd_create("dds-bench-arrivals", 0);
    if (fd_ < 0 || ftruncate(fd_, sizeof(Arrivals)) != 0) fail("shared memory");
    arrivals_ = new (map(fd_)) Arrivals();
  }
  explicit SharedArrivals(int fd) : fd_(fd), arrivals_(static_cast<Arrivals*>(map(fd))) {}
  ~SharedArrivals() {
    munmap(arrivals_, sizeof(Arrivals));
    close(fd_);
  }
  Arrivals& operator*() const { return *arrivals_; }
  int fd() const { return fd_; }

 private:
  static void* map(int fd) {
    void* memory = mmap(nullptr, sizeof(Arrivals), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (memory == MAP_FAILED) fail("mapping shared memory");
    return memory;
  }
  int fd_ = -1;
  Arrivals* arrivals_ = nullptr;
};

std::string uriOf(const std::string& topic) { return std::string("dds.ps://") + kDomain + "/" + topic; }

// The participant that the layer's transport object hands out, as the binding's entities get it.
std::shared_ptr<fdds::DomainParticipant> participant(const std::string& topic) {
  static const bool loaded = (vantor::corla::dds::detail::loadProfilesString(kProfiles), true);
  (void)loaded;
  auto corla = std::dynamic_pointer_cast<DdsCorla>(vantor::corla::TevraFactory().getCorla(uriOf(topic)));
  return corla->getDomainParticipant(uriOf(topic), {});
}

template <class PubSubType>
fdds::Topic* topicOn(fdds::DomainParticipant& participant, const std::string& name) {
  fdds::TypeSupport type(new PubSubType());
  if (compat::dds::register_type(type, &participant) != compat::dds::RETCODE_OK) fail("registering the type");
  // The reader and the writer of one process share the topic.
  if (auto* found = dynamic_cast<fdds::Topic*>(participant.lookup_topicdescription(name))) return found;
  fdds::Topic* topic = participant.create_topic(name, type.get_type_name(), fdds::TOPIC_QOS_DEFAULT);
  if (topic == nullptr) fail("creating the topic");
  return topic;
}

// A raw reader whose listener takes each sample and notes it.
template <class S>
class RawReader : public fdds::DataReaderListener {
 public:
  RawReader(fdds::DomainParticipant& participant, const std::string& topic, const std::string& library,
            Arrivals& arrivals)
      : participant_(participant), arrivals_(arrivals) {
    subscriber_ = participant.create_subscriber(fdds::SUBSCRIBER_QOS_DEFAULT);
    reader_ = subscriber_->create_datareader_with_profile(
        topicOn<typename S::PubSubType>(participant, topic),
        profileName(library, vantor::corla::dds::detail::ProfileType::DataReader), this);
    if (reader_ == nullptr) fail("creating the reader");
  }
  ~RawReader() override {
    subscriber_->delete_datareader(reader_);
    participant_.delete_subscriber(subscriber_);
  }

  void on_data_available(fdds::DataReader* reader) override {
    fdds::SampleInfo info;
    while (compat::dds::code(reader->take_next_sample(&sample_, &info)) == compat::dds::RETCODE_OK) {
      if (info.valid_data) arrivals_.note();
    }
  }

 private:
  fdds::DomainParticipant& participant_;
  Arrivals& arrivals_;
  fdds::Subscriber* subscriber_ = nullptr;
  fdds::DataReader* reader_ = nullptr;
  typename S::Sample sample_;
};

template <class S>
class RawWriter {
 public:
  RawWriter(fdds::DomainParticipant& participant, const std::string& topic, const std::string& library,
            typename S::Sample sample)
      : participant_(participant), sample_(std::move(sample)) {
    publisher_ = participant.create_publisher(fdds::PUBLISHER_QOS_DEFAULT);
    writer_ = publisher_->create_datawriter_with_profile(
        topicOn<typename S::PubSubType>(participant, topic),
        profileName(library, vantor::corla::dds::detail::ProfileType::DataWriter));
    if (writer_ == nullptr) fail("creating the writer");
  }
  ~RawWriter() {
    publisher_->delete_datawriter(writer_);
    participant_.delete_publisher(publisher_);
  }

  void send() {
    if (compat::dds::code(writer_->write(&sample_, fdds::HANDLE_NIL)) != compat::dds::RETCODE_OK) fail("write");
  }

 private:
  fdds::DomainParticipant& participant_;
  fdds::Publisher* publisher_ = nullptr;
  fdds::DataWriter* writer_ = nullptr;
  typename S::Sample sample_;
};

// The binding's subscriber, made by the layer's creation by name, with an asynchronous subscription.
template <class S>
class BindingReader {
 public:
  BindingReader(const std::string& topic, const std::string& library, Arrivals& arrivals)
      : subscriber_(vantor::corla::TevraFactory().getSubscriber<typename S::Interface>(
            uriOf(topic), {}, {{"dds.qos.profile.library", library}})) {
    using Subscriber = vantor::corla::ps::Subscriber<typename S::Interface>;
    subscription_ = subscriber_->subscribeAsync(
        {},
        typename Subscriber::EventCallback(
            [&arrivals](Subscriber&, const vantor::corla::ps::DataEvent<typename S::Interface>&) { arrivals.note(); }));
  }
  ~BindingReader() {
    subscription_->close();
    subscriber_->close();
  }

 private:
  std::unique_ptr<vantor::corla::ps::Subscriber<typename S::Interface>> subscriber_;
  std::unique_ptr<vantor::corla::ps::Subscription> subscription_;
};

// The binding's publisher, made by the layer's creation by name, publishing an entity it created
// that holds the same sample as the raw writer's.
template <class S>
class BindingWriter {
 public:
  BindingWriter(const std::string& topic, const std::string& library, const typename S::Sample& sample)
      : publisher_(vantor::corla::TevraFactory().getPublisher<typename S::Interface>(
            uriOf(topic), {}, {{"dds.qos.profile.library", library}})),
        entity_(publisher_->createDataEntity()) {
    *entity_ = typename S::Entity(std::make_shared<typename S::Sample>(sample));
  }
  ~BindingWriter() { publisher_->close(); }

  void send() { publisher_->publish(*entity_, 10s); }

 private:
  std::unique_ptr<vantor::corla::ps::Publisher<typename S::Interface>> publisher_;
  std::shared_ptr<typename S::Interface> entity_;
};

struct Result {
  double perSecond = 0;
  double medianMicros = 0;
  double p99Micros = 0;
  long lost = 0;
};

// Sends through `send` and measures by `arrivals`, which the receiving side notes.
Result measure(const Options& options, Arrivals& arrivals, const std::function<void()>& send, bool reliable) {
  // A best-effort sample not come after this pause is taken as lost.
  const Clock::duration patience = reliable ? Clock::duration(10s) : Clock::duration(50ms);
  // Sends until samples arrive (the reader has matched), then lets the rest of them in.
  const auto connectUntil = Clock::now() + 20s;
  while (arrivals.count.load() == 0) {
    if (Clock::now() > connectUntil) fail("the reader never received anything");
    send();
    std::this_thread::sleep_for(10ms);
  }
  std::this_thread::sleep_for(200ms);

  Result result;
  const long start = arrivals.count.load();
  const auto begin = Clock::now();
  for (long sent = 0; sent < options.samples; ++sent) {
    const long target = start + sent - result.lost - options.window + 1;
    if (!arrivals.waitFor(target, patience)) {
      if (reliable) fail("reliable samples were lost");
      result.lost = start + sent - arrivals.count.load();
    }
    send();
  }
  if (!arrivals.waitFor(start + options.samples - result.lost, patience)) {
    if (reliable) fail("reliable samples were lost");
  }
  const long received = arrivals.count.load() - start;
  result.lost = options.samples - received;
  result.perSecond = received / std::chrono::duration<double>(Clock::now() - begin).count();
  std::this_thread::sleep_for(100ms);  // stragglers of a lossy run

  std::vector<double> micros;
  micros.reserve(options.latencySamples);
  for (long i = 0; i < options.latencySamples; ++i) {
    const long target = arrivals.count.load() + 1;
    const auto sentAt = Clock::now();
    send();
    if (!arrivals.waitFor(target, patience)) {
      if (reliable) fail("a reliable sample was lost");
      ++result.lost;
      continue;
    }
    const Clock::time_point arrivedAt{Clock::duration(arrivals.last.load())};
    micros.push_back(std::chrono::duration<double, std::micro>(arrivedAt - sentAt).count());
  }
  if (micros.empty()) fail("no latency sample arrived");
  std::sort(micros.begin(), micros.end());
  result.medianMicros = micros[micros.size() / 2];
  result.p99Micros = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
  return result;
}

// A receiving process: this program started with --receive; it notes arrivals in the shared
// memory until told to stop.
class ReceiverProcess {
 public:
  ReceiverProcess(const std::string& kind, const std::string& type, const std::string& topic,
                  const std::string& library, const SharedArrivals& arrivals) {
    std::vector<std::string> args{
        "/proc/self/exe", "--receive", kind, type, topic, library, std::to_string(arrivals.fd())};
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0) fail("starting the receiver");
    arrivals_ = &*arrivals;
    const auto until = Clock::now() + 20s;
    while (!arrivals_->ready.load()) {
      if (Clock::now() > until) fail("the receiver did not start");
      std::this_thread::sleep_for(10ms);
    }
  }
  ~ReceiverProcess() {
    arrivals_->stop = true;
    int status = 0;
    if (waitpid(pid_, &status, 0) != pid_ || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      fail("the receiver process failed");
    }
  }

 private:
  pid_t pid_ = -1;
  Arrivals* arrivals_ = nullptr;
};

template <class S>
int receive(const std::string& kind, const std::string& topic, const std::string& library, int fd) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  SharedArrivals arrivals(fd);
  auto domain = participant(topic);  // outlives the readers on it
  std::unique_ptr<RawReader<S>> raw;
  std::unique_ptr<BindingReader<S>> binding;
  if (kind == "raw") {
    raw = std::make_unique<RawReader<S>>(*domain, topic, library, *arrivals);
  } else {
    binding = std::make_unique<BindingReader<S>>(topic, library, *arrivals);
  }
  (*arrivals).ready = true;
  while (!(*arrivals).stop.load()) std::this_thread::sleep_for(10ms);
  return 0;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// One round of one path: "raw" or "binding".
template <class S>
Result measurePath(const std::string& kind, const Options& options, const typename S::Sample& sample,
                   const std::string& type, const std::string& library, bool twoProcesses, int round) {
  const std::string topic = "bench_" + kind + "_" + type + "_" + library + "_" + std::to_string(getpid()) + "_" +
                            (twoProcesses ? "2p_" : "1p_") + std::to_string(round);
  auto domain = participant(topic);  // outlives the readers and the writer on it
  SharedArrivals arrivals;
  std::unique_ptr<ReceiverProcess> process;
  std::unique_ptr<RawReader<S>> rawReader;
  std::unique_ptr<BindingReader<S>> bindingReader;
  if (twoProcesses) {
    process = std::make_unique<ReceiverProcess>(kind, type, topic, library, arrivals);
  } else if (kind == "raw") {
    rawReader = std::make_unique<RawReader<S>>(*domain, topic, library, *arrivals);
  } else {
    bindingReader = std::make_unique<BindingReader<S>>(topic, library, *arrivals);
  }
  const bool reliable = library == "bench_reliable";
  if (kind == "raw") {
    RawWriter<S> writer(*domain, topic, library, sample);
    return measure(
        options, *arrivals, [&] { writer.send(); }, reliable);
  }
  BindingWriter<S> writer(topic, library, sample);
  return measure(
      options, *arrivals, [&] { writer.send(); }, reliable);
}

// Whether the binding's factories are there; why not, when they are not.
template <class S>
std::string bindingMissing() {
  try {
    auto publisher = vantor::corla::TevraFactory().getPublisher<typename S::Interface>(uriOf("bench_probe"));
    publisher->close();
    return "";
  } catch (const std::exception& e) {
    return e.what();
  }
}

template <class S>
void compare(const std::string& name, const std::string& type, const typename S::Sample& sample,
             const Options& options) {
  const std::string missing = bindingMissing<S>();
  if (!missing.empty())
    std::printf("%s: no binding to measure (%s); raw Fast DDS alone\n", name.c_str(), missing.c_str());
  for (const bool twoProcesses : {false, true}) {
    for (const std::string library : {"bench_best_effort", "bench_reliable"}) {
      std::vector<Result> raw, binding;
      for (int round = 0; round < options.rounds; ++round) {
        if (missing.empty()) {
          binding.push_back(measurePath<S>("binding", options, sample, type, library, twoProcesses, round));
        }
        raw.push_back(measurePath<S>("raw", options, sample, type, library, twoProcesses, round));
      }
      auto med = [](const std::vector<Result>& results, double Result::*field) {
        std::vector<double> values;
        for (const auto& result : results) values.push_back(result.*field);
        return values.empty() ? 0.0 : median(values);
      };
      auto lost = [](const std::vector<Result>& results) {
        long sum = 0;
        for (const auto& result : results) sum += result.lost;
        return sum;
      };
      std::printf("%s (%zu bytes in XCDR1), %s, %s\n", name.c_str(),
                  static_cast<std::size_t>(
                      vantor::corla::dds::cdr::payloadSize(sample, vantor::corla::dds::cdr::Version::Xcdr1)),
                  twoProcesses ? "two processes" : "one process",
                  library == "bench_reliable" ? "reliable" : "best-effort");
      const double rawRate = med(raw, &Result::perSecond), rate = med(binding, &Result::perSecond);
      const double rawP50 = med(raw, &Result::medianMicros), p50 = med(binding, &Result::medianMicros);
      const double rawP99 = med(raw, &Result::p99Micros), p99 = med(binding, &Result::p99Micros);
      if (binding.empty()) {
        std::printf("  throughput      raw %9.0f/s   lost %ld\n", rawRate, lost(raw));
        std::printf("  latency median  raw %7.1f us\n", rawP50);
        std::printf("  latency p99     raw %7.1f us\n", rawP99);
        continue;
      }
      std::printf("  throughput      raw %9.0f/s   binding %9.0f/s   binding/raw %.2f   lost raw %ld binding %ld\n",
                  rawRate, rate, rate / rawRate, lost(raw), lost(binding));
      std::printf("  latency median  raw %7.1f us   binding %7.1f us   binding/raw %.2f\n", rawP50, p50, p50 / rawP50);
      std::printf("  latency p99     raw %7.1f us   binding %7.1f us   binding/raw %.2f\n", rawP99, p99, p99 / rawP99);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 7 && std::string(argv[1]) == "--receive") {
    const std::string type = argv[3];
    if (type == "AzrotSv") return receive<AzrotSv>(argv[2], argv[4], argv[5], std::atoi(argv[6]));
    return receive<PresetDataStruct>(argv[2], argv[4], argv[5], std::atoi(argv[6]));
  }
  Options options;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i];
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
    else
      fail("unknown option " + key);
  }
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::printf(
      "DDS publish/subscribe against raw Fast DDS: %ld samples, window %ld, %ld latency samples, "
      "median of %d rounds\n",
      options.samples, options.window, options.latencySamples, options.rounds);
  compare<AzrotSv>("AzrotSv", "AzrotSv", kupolix_samples::filled<kupolix_dds::AzrotSv>(3, 4), options);
  compare<PresetDataStruct>(
      "PresetDataStruct with " + std::to_string(options.guideStars) + " guide stars", "PresetDataStruct",
      kupolix_samples::filled<kupolix_dds::PresetDataStruct>(7, static_cast<std::size_t>(options.guideStars)), options);
  return 0;
}
