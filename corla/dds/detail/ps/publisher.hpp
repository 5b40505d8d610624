#pragma once
// The DDS publisher, its delegator and the instance publisher of a structure class T with its DDS
// data entity ST: thin typed shells over DdsPublisherCore and InstanceDdsPublisherCore.
//
// The Publisher factory hands out a DdsPublisherDelegator; it and every instance publisher it
// makes share the DdsPublisher, which lives until the last of them goes.

#include <chrono>
#include <cstdint>
#include <memory>

#include "corla/CorlaException.hpp"
#include "corla/dds/detail/ps/basePubSub.hpp"
#include "corla/dds/detail/ps/core/DdsPublisherCore.hpp"
#include "corla/dds/detail/ps/core/Failures.hpp"
#include "corla/ps/PublisherDelegator.hpp"
#include "vantor/corla/ps/Publisher.hpp"

namespace vantor::corla::dds::detail::ps {

// The sample of a data entity given to publish, for the untyped core.
template <class T, class ST>
const void* publishedSample(const void* data) {
  return &sampleOf<T, ST>(*static_cast<const T*>(data), publisherLogger());
}

template <class T, class ST>
class DdsPublisher : public ::vantor::corla::ps::Publisher<T>, public DdsPublisherCore {
 public:
  DdsPublisher(const std::string& uri, const qos::QoSList& qos, const Corla::Properties& properties,
               ParticipantPtr participant, std::shared_ptr<Corla> corla)
      : DdsPublisherCore(uri, qos, properties, std::move(participant), typeSupportOf<ST>(), std::move(corla)) {}

  std::shared_ptr<T> createDataEntity() override {
    checkState();
    return binding::createDataEntityInternal<T, ST>();
  }
  std::shared_ptr<Corla> getCorla() const override { return DdsPublisherCore::getCorla(); }
  // Instance publishers come from the delegator only.
  std::unique_ptr<::vantor::corla::ps::InstancePublisher<T>> createInstancePublisher(const T&) override {
    throw IllegalStateException("Not implemented");
  }
  // A publisher of the instance of `instance`, closed with `publisher`, for the delegator.
  // IllegalStateException when the publisher is closed, or "Key instance not created" for a type
  // without key members.
  static std::unique_ptr<::vantor::corla::ps::InstancePublisher<T>> makeInstancePublisher(
      const std::shared_ptr<DdsPublisher>& publisher, const T& instance);
  void publish(const T& data, const std::chrono::milliseconds& timeout) override {
    DdsPublisherCore::publish(&data, &publishedSample<T, ST>, timeout, nullptr);
  }
  void publish(double sourceTimestamp, const T& data, const std::chrono::milliseconds& timeout) override {
    DdsPublisherCore::publish(&data, &publishedSample<T, ST>, timeout, &sourceTimestamp);
  }
  void close() override { DdsPublisherCore::close(); }
};

template <class T, class ST>
class InstanceDdsPublisher : public ::vantor::corla::ps::InstancePublisher<T>, public InstanceDdsPublisherCore {
 public:
  InstanceDdsPublisher(const std::shared_ptr<DdsPublisher<T, ST>>& parent, std::int64_t ackWaitMs, const T& instance)
      : InstanceDdsPublisherCore(parent, ackWaitMs, &sampleOf<T, ST>(instance, publisherLogger())) {}

  // A new entity with the key members of the registered instance.
  std::shared_ptr<T> createDataEntity() override {
    typename ST::DdsType sample;
    fillKey(&sample);
    return binding::createDataEntityFrom<T, ST>(sample);
  }
  std::shared_ptr<Corla> getCorla() const override { return InstanceDdsPublisherCore::getCorla(); }
  void publish(const T& data, const std::chrono::milliseconds& timeout) override {
    InstanceDdsPublisherCore::publish(&data, &publishedSample<T, ST>, timeout, nullptr);
  }
  void publish(double sourceTimestamp, const T& data, const std::chrono::milliseconds& timeout) override {
    InstanceDdsPublisherCore::publish(&data, &publishedSample<T, ST>, timeout, &sourceTimestamp);
  }
  void close() override { InstanceDdsPublisherCore::close(); }
};

template <class T, class ST>
std::unique_ptr<::vantor::corla::ps::InstancePublisher<T>> DdsPublisher<T, ST>::makeInstancePublisher(
    const std::shared_ptr<DdsPublisher>& publisher, const T& instance) {
  publisher->checkState();
  auto made = std::make_unique<InstanceDdsPublisher<T, ST>>(publisher, publisher->acknowledgmentWaitMs(), instance);
  publisher->addInstancePublisher(made.get());
  return made;
}

template <class T, class ST>
class DdsPublisherDelegator : public ::vantor::corla::ps::PublisherDelegator<T, DdsPublisher<T, ST>> {
 public:
  using ::vantor::corla::ps::PublisherDelegator<T, DdsPublisher<T, ST>>::PublisherDelegator;
};

}  // namespace vantor::corla::dds::detail::ps
