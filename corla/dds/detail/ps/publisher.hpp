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
class DdsPublisherDelegator : public ::vantor::corla::ps::Publisher<T> {
 public:
  DdsPublisherDelegator(std::shared_ptr<DdsPublisher<T, ST>> publisher, std::int64_t ackWaitMs)
      : publisher_(std::move(publisher)), ackWaitMs_(ackWaitMs) {}

  std::shared_ptr<T> createDataEntity() override { return publisher_->createDataEntity(); }
  std::shared_ptr<Corla> getCorla() const override { return publisher_->getCorla(); }
  void publish(const T& data, const std::chrono::milliseconds& timeout) override { publisher_->publish(data, timeout); }
  void publish(double sourceTimestamp, const T& data, const std::chrono::milliseconds& timeout) override {
    publisher_->publish(sourceTimestamp, data, timeout);
  }
  void close() override { publisher_->close(); }

  // A publisher of the instance of `instance`, closed with this one. IllegalStateException when the
  // publisher is closed, or "Key instance not created" for a type without key members.
  std::unique_ptr<::vantor::corla::ps::InstancePublisher<T>> createInstancePublisher(const T& instance) override {
    publisher_->checkState();
    auto made = std::make_unique<InstanceDdsPublisher<T, ST>>(publisher_, ackWaitMs_, instance);
    publisher_->addInstancePublisher(made.get());
    return made;
  }

 private:
  const std::shared_ptr<DdsPublisher<T, ST>> publisher_;
  const std::int64_t ackWaitMs_;
};

}  // namespace vantor::corla::dds::detail::ps
