#pragma once
// The most-recent-value subscriber of a structure class T with its DDS data entity ST: a thin typed
// shell over MrvDdsSubscriberCore, handed out by its factory without a delegator.

#include <chrono>
#include <memory>
#include <vector>

#include "corla/dds/detail/ps/basePubSub.hpp"
#include "corla/dds/detail/ps/core/MrvDdsSubscriberCore.hpp"
#include "vantor/corla/ps/Subscriber.hpp"

namespace vantor::corla::dds::detail::ps {

template <class T, class ST>
class MrvDdsSubscriber : public ::vantor::corla::ps::MrvSubscriber<T>, public MrvDdsSubscriberCore {
 public:
  MrvDdsSubscriber(const std::string& uri, const qos::QoSList& qos, const Corla::Properties& properties,
                   ParticipantPtr participant)
      : MrvDdsSubscriberCore(uri, qos, properties, std::move(participant), typeSupportOf<ST>()) {}

  void close() override { MrvDdsSubscriberCore::close(); }

  // Empty, or a copy of the latest sample received.
  std::vector<std::shared_ptr<T>> readMostRecent(const std::chrono::milliseconds& timeout) override {
    std::vector<std::shared_ptr<T>> samples;
    MrvDdsSubscriberCore::readMostRecent(
        timeout, [&](const void* sample, const fdds::SampleInfo&) { samples.push_back(copyOf<T, ST>(sample)); });
    return samples;
  }
};

}  // namespace vantor::corla::dds::detail::ps
