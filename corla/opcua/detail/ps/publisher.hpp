#pragma once
// The publisher of a record, its instance publishers and the delegator that the Publisher factory
// hands out. A record goes out as one write of all its members, member i to the i-th node of the URI.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "corla/CorlaException.hpp"
#include "corla/opcua/detail/ps/RecordWriter.hpp"
#include "corla/opcua/detail/ps/basePubSub.hpp"
#include "corla/ps/PublisherDelegator.hpp"
#include "vantor/corla/ps/Publisher.hpp"

namespace vantor::corla::opcua::detail::ps {

template <class T, class ST>
class OpcUaInstancePublisher;

template <class T, class ST>
class OpcUaPublisher : public OpcUaBasePubSub<T, ST>,
                       public ::vantor::corla::ps::Publisher<T>,
                       public std::enable_shared_from_this<OpcUaPublisher<T, ST>> {
 public:
  OpcUaPublisher(const std::string& uri, const qos::QoSList& qos, const Corla::Properties& properties,
                 const std::shared_ptr<OpcUaCorla>& corla)
      : OpcUaBasePubSub<T, ST>(uri, qos, properties, corla),
        publisherLogger_(util::getLogger("tevra.corla.opcua.publisher")),
        writer_(*this) {
    LOG4CPLUS_TRACE(publisherLogger_, "Publisher for " << uri << " created");
  }

  ~OpcUaPublisher() override { close(); }

  void start() {}

  std::shared_ptr<Corla> getCorla() const override { return this->corla(); }

  std::shared_ptr<T> createDataEntity() override {
    this->checkState();
    return std::make_shared<ST>();
  }

  void publish(const T& data, const std::chrono::milliseconds& timeout) override { write(data, nullptr, timeout); }
  void publish(double sourceTimestamp, const T& data, const std::chrono::milliseconds& timeout) override {
    write(data, &sourceTimestamp, timeout);
  }

  // Closes every instance publisher made from this one; idempotent.
  void close() override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (this->getState() == OpcUaPubSubCore::kClosed) return;
    {
      std::lock_guard<std::mutex> listLock(instancesMutex_);
      for (auto* instance : instances_) instance->close();
    }
    this->setState(OpcUaPubSubCore::kClosed);
  }

  std::unique_ptr<::vantor::corla::ps::InstancePublisher<T>> createInstancePublisher(const T&) override {
    throw IllegalStateException("createInstancePublisher not implemented");
  }

  void write(const T& data, const double* sourceTimestamp, std::chrono::milliseconds timeout) {
    this->checkState();
    writer_.write(this->obtainImpl(data).getOpcUaDataValues(), sourceTimestamp, timeout);
  }

  // A publisher of a copy of `instance` (an OPC UA entity of the record) that writes through
  // `publisher` and keeps it alive, for the delegator; IllegalStateException when it is closed.
  static std::unique_ptr<::vantor::corla::ps::InstancePublisher<T>> makeInstancePublisher(
      const std::shared_ptr<OpcUaPublisher>& publisher, const T& instance);

  void addInstancePublisher(OpcUaInstancePublisher<T, ST>* instance) {
    // Under close()'s lock, so that no instance publisher is added to a closed publisher.
    std::lock_guard<std::mutex> lock(mutex_);
    this->checkState();
    std::lock_guard<std::mutex> listLock(instancesMutex_);
    instances_.push_back(instance);
  }
  void removeInstancePublisher(OpcUaInstancePublisher<T, ST>* instance) {
    std::lock_guard<std::mutex> lock(instancesMutex_);
    instances_.erase(std::remove(instances_.begin(), instances_.end(), instance), instances_.end());
  }

 private:
  log4cplus::Logger publisherLogger_;
  std::mutex mutex_;  // serialises close and destruction
  std::vector<OpcUaInstancePublisher<T, ST>*> instances_;
  std::mutex instancesMutex_;
  RecordWriter writer_;
};

template <class T, class ST>
class OpcUaInstancePublisher : public ::vantor::corla::ps::InstancePublisher<T> {
 public:
  OpcUaInstancePublisher(std::shared_ptr<OpcUaPublisher<T, ST>> publisher, const ST& instance)
      : logger_(util::getLogger("tevra.corla.opcua.publisher")), publisher_(std::move(publisher)) {
    static_cast<T&>(instance_) = instance;  // member by member, as records of any binding assign
  }

  ~OpcUaInstancePublisher() override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      closed_ = true;
    }
    publisher_->removeInstancePublisher(this);
  }

  std::shared_ptr<Corla> getCorla() const override { return publisher_->getCorla(); }

  // The value passed is written (records have no key, so the instance does not mark it).
  void publish(const T& data, const std::chrono::milliseconds& timeout) override {
    std::lock_guard<std::mutex> lock(mutex_);
    checkOpen();
    publisher_->write(data, nullptr, timeout);
  }
  void publish(double sourceTimestamp, const T& data, const std::chrono::milliseconds& timeout) override {
    std::lock_guard<std::mutex> lock(mutex_);
    checkOpen();
    publisher_->write(data, &sourceTimestamp, timeout);
  }

  std::shared_ptr<T> createDataEntity() override {
    std::lock_guard<std::mutex> lock(mutex_);
    checkOpen();
    auto entity = std::make_shared<ST>();
    static_cast<T&>(*entity) = instance_;
    return entity;
  }

  void close() override {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
  }

 private:
  void checkOpen() const {
    if (!closed_) return;
    LOG4CPLUS_ERROR(logger_, "InstanceOpcUaPublisher closed");
    throw IllegalStateException("InstanceOpcUaPublisher closed");
  }

  log4cplus::Logger logger_;
  const std::shared_ptr<OpcUaPublisher<T, ST>> publisher_;
  std::mutex mutex_;
  std::atomic<bool> closed_{false};
  ST instance_;
};

template <class T, class ST>
std::unique_ptr<::vantor::corla::ps::InstancePublisher<T>> OpcUaPublisher<T, ST>::makeInstancePublisher(
    const std::shared_ptr<OpcUaPublisher>& publisher, const T& instance) {
  publisher->checkState();
  auto made = std::make_unique<OpcUaInstancePublisher<T, ST>>(publisher, publisher->obtainImpl(instance));
  publisher->addInstancePublisher(made.get());
  return made;
}

template <class T, class ST>
class OpcUaPublisherDelegator : public ::vantor::corla::ps::PublisherDelegator<T, OpcUaPublisher<T, ST>> {
 public:
  using ::vantor::corla::ps::PublisherDelegator<T, OpcUaPublisher<T, ST>>::PublisherDelegator;
};

}  // namespace vantor::corla::opcua::detail::ps
