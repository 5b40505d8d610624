// The publishing process of the cross-process test, an application of the corla layer: for every
// kupolix structure a publisher on "dds.ps://<domain>/<prefix>_<structure>" that writes the
// structure's test samples again and again until `seconds` are over, made with the properties given.
//   dds_pubsub_peer <domain> <prefix> <seconds> [property=value...]

#include <chrono>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "KupolixEntityTypes.hpp"
#include "KupolixSamples.hpp"
#include "vantor/corla/CorlaTypeTraits.hpp"
#include "vantor/corla/TevraFactory.hpp"

namespace {

// Turns the command line into one publisher per structure and keeps them all publishing for a
// limited time. main collects the properties, builds a TypedWriter for each structure that forEach
// hands it, and drives them through the untyped Writer interface, because one list has to hold
// different template instances. A writer prepares its entities once and publishes the same ones in
// every round.
struct Writer {
  virtual ~Writer() = default;
  virtual void writeAll() = 0;
};

template <class ST>
struct TypedWriter : Writer {
  using T = typename ST::Interface;
  using Sample = typename ST::DdsType;

  TypedWriter(const std::string& uri, const vantor::corla::Corla::Properties& properties)
      : publisher(vantor::corla::TevraFactory().getPublisher<T>(uri, {}, properties)) {
    for (const Sample& sample :
         {Sample(), kupolix_samples::filled<Sample>(2, 3), kupolix_samples::filled<Sample>(7, 20)}) {
      auto entity = publisher->createDataEntity();
      // The entity is held as the interface type, so the sample is assigned through ST. The
      // reference cast throws std::bad_cast for an entity of another class, which main turns into
      // exit code 1.
      dynamic_cast<ST&>(*entity) = sample;
      entities.push_back(entity);
    }
  }
  void writeAll() override {
    for (const auto& entity : entities) publisher->publish(*entity, std::chrono::milliseconds(0));
  }

  std::unique_ptr<vantor::corla::ps::Publisher<T>> publisher;
  std::vector<std::shared_ptr<T>> entities;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::cerr << "usage: dds_pubsub_peer <domain> <prefix> <seconds> [property=value...]\n";
    return 2;
  }
  vantor::corla::Corla::Properties properties;
  for (int i = 4; i < argc; ++i) {
    const std::string setting = argv[i];
    // Only the first '=' splits: a=b=c gives property a the value b=c, and a= gives it an empty
    // value.
    const auto equals = setting.find('=');
    if (equals == std::string::npos) {
      std::cerr << "dds_pubsub_peer: not a property=value: " << setting << "\n";
      return 2;
    }
    properties[setting.substr(0, equals)] = setting.substr(equals + 1);
  }
  try {
    std::vector<std::unique_ptr<Writer>> writers;
    kupolix_entities::forEach([&](auto tag) {
      using ST = typename decltype(tag)::type;
      const std::string name = vantor::corla::CorlaTypeTraits<typename ST::Interface, true>::name;
      writers.push_back(std::make_unique<TypedWriter<ST>>(
          std::string("dds.ps://") + argv[1] + "/" + argv[2] + "_" + name, properties));
    });
    // The time starts once the publishers exist, so making them is not counted. A non-numeric
    // argument makes std::stoi throw, and 0 ends the loop before the first round.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(std::stoi(argv[3]));
    while (std::chrono::steady_clock::now() < end) {
      for (auto& writer : writers) writer->writeAll();
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "dds_pubsub_peer: " << e.what() << "\n";
    return 1;
  }
}
