#pragma once
// What the round-trip test and its peer process share: per kupolix structure a reliable writer on
// one topic and a reader on another, through the structure's own topic data type, with the test
// samples of each. The typed code is compiled once, in KupolixEcho.cpp.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "corla/dds/compat/Types.hpp"

namespace eprosima::fastdds::dds {
class DomainParticipant;
class Publisher;
class Subscriber;
}  // namespace eprosima::fastdds::dds

namespace kupolix_echo {

namespace compat = vantor::corla::dds::compat;

// The encapsulation identifier of the last payload this process read.
extern std::atomic<int> lastEncapsulation;

inline std::uint16_t encapsulationOf(compat::dds::DataRepresentationId_t representation) {
  return representation == compat::dds::XCDR_DATA_REPRESENTATION ? 0x0001 : 0x0009;
}

// The writer and the reader of one structure.
class Channel {
 public:
  virtual ~Channel() = default;

  // "kupolix_AzrotSv"
  virtual std::string name() const = 0;
  virtual bool matched() const = 0;
  // Writes the structure's test samples in the representation of the thread's
  // DataRepresentationScope; the code of the first write that fails, or 0.
  virtual int writeSamples() = 0;
  // Takes the echo of each test sample, waiting up to `timeout` for all; what went wrong, or an
  // empty text when every sample came back equal, in `representation`.
  virtual std::string checkEchoes(std::chrono::milliseconds timeout,
                                  compat::dds::DataRepresentationId_t representation) = 0;
  // Writes back, in `representation`, every sample that has come in; how many, or -1 when one came
  // in another representation or failed to write.
  virtual int echo(compat::dds::DataRepresentationId_t representation) = 0;
  // Waits up to `timeout` until every sample written is acknowledged.
  virtual void waitForAcknowledgments(std::chrono::milliseconds timeout) = 0;
};

// How many test samples each structure has.
std::size_t samplesPerStructure();

// A channel of every kupolix structure on one participant: writes go to
// "<prefix>_<name>_<write>", reads come from "<prefix>_<name>_<read>". Everything made on the
// participant goes with it.
class Channels {
 public:
  Channels(eprosima::fastdds::dds::DomainParticipant& participant, const std::string& prefix, const char* write,
           const char* read);
  ~Channels();

  const std::vector<std::unique_ptr<Channel>>& all() const { return channels_; }

 private:
  eprosima::fastdds::dds::DomainParticipant& participant_;
  std::vector<std::unique_ptr<Channel>> channels_;
};

}  // namespace kupolix_echo
