#pragma once
// What a rux publisher does whatever its structure, compiled once: its topic and DEALER socket,
// the registration with the transport, the checks and header of each sample, and its close. The
// typed publisher finds and serializes the sample's entity and keeps its typed instance list.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include <log4cplus/logger.h>
#include <zmq.hpp>

#include "corla/rux/detail/ps/PubSubEntity.hpp"
#include "corla/rux/detail/ps/SampleHeader.hpp"
#include "corla/rux/detail/ps/SampleSender.hpp"
#include "vantor/corla/Corla.hpp"

namespace vantor::corla::rux::detail::ps {

class PublicationCore {
 public:
  // Checks the URI (CorlaException) and takes a DEALER from the transport. `entity` is the
  // publisher's RuxBasePubSub, which outlives this.
  PublicationCore(PubSubEntityRef entity, const Corla::Properties& properties, std::uint32_t typeHash);

  PublicationCore(const PublicationCore&) = delete;
  PublicationCore& operator=(const PublicationCore&) = delete;

  // Registers `self` with the transport and waits for its confirmation (CorlaException after the
  // wait time), then sleeps "rux.ps.slowJoinerDelayMs" so that subscribers can join first.
  void init(std::weak_ptr<EventsHandler> self);

  // One sample being published: holds the publish lock until it is sent or refused.
  struct Sample {
    std::unique_lock<std::mutex> lock;
    std::chrono::steady_clock::time_point start;
    std::chrono::milliseconds timeout;
    const std::string* header;
  };

  // Takes the publish lock, checks the state and the time-out, and writes the header of the next
  // sequence number.
  Sample startSample(double sourceTimestamp, const std::chrono::milliseconds& timeout);
  // Sends the sample, unless required members are missing: a sample that lacks one would be dropped
  // by every receiver, so it is refused here (like an entity of another binding, it has used up its
  // sequence number).
  void send(const Sample& sample, const std::string& missingMembers, const SampleSender::Serializer& serialize);

  // Unregisters, waits for the transport's confirmation, then, holding `listMutex` (the mutex of the
  // publisher's instance list), has `closeInstances` close the instance publishers and marks the
  // publisher closed, so that an instance publisher added concurrently is either closed or refused;
  // once.
  void close(std::weak_ptr<EventsHandler> self, std::mutex& listMutex, const std::function<void()>& closeInstances);
  // For destructors: closes without waiting for the transport, unless closed already.
  void closeWhileDestroying(std::mutex& listMutex, const std::function<void()>& closeInstances) noexcept;
  bool events(RuxCorlaEvent event);

  log4cplus::Logger& logger() const { return logger_; }

 private:
  const PubSubEntityRef entity_;
  const Corla::Properties& properties_;  // the base's copy
  const std::string topicName_;
  const std::uint32_t topicIdHash_;
  const std::uint32_t typeHash_;
  const std::string topicFrame_;
  const std::string endpoint_;
  mutable log4cplus::Logger logger_;  // mutable: the log macros copy a const logger on each use
  SampleSender sender_;               // owns the DEALER socket
  std::atomic<bool> destroying_{false};
  std::uint32_t sequence_ = 0;  // wraps after 2^32 samples
  SampleHeaderWriter headerWriter_;
  std::mutex publishMutex_;  // one publish at a time (sequence and header writer); close waits for it
};

}  // namespace vantor::corla::rux::detail::ps
