#pragma once
// The receiving side of a rux subscriber: reads three-frame messages (topic frame, header, data)
// from the subscription socket, on the transport's poller thread, without waiting, and hands the
// data of each sample of its topic to a sink. A message is always read whole, whatever happens to
// it, so the next one starts at its topic frame. What a malformed message makes it log is rate
// limited: a peer can send them at will.

#include <cstdint>
#include <string>

#include <log4cplus/logger.h>
#include <zmq.hpp>

#include "rux.pb.h"
#include "vantor/corla/util/LogRateLimit.hpp"

namespace vantor::corla::rux::detail::ps {

// Where the samples read go: the typed subscriber, which parses them.
class SampleSink {
 public:
  // False outside the initialised state: messages are then read and dropped.
  virtual bool accepting() const = 0;
  // Parses `data` into a sample of the structure and hands it on; false when it does not parse.
  virtual bool take(const zmq::message_t& data, double sourceTimestamp) = 0;

 protected:
  ~SampleSink() = default;
};

class SampleReader {
 public:
  // `socketName` names the socket in log lines and errors ("RuxSubscriber socket"); a topic frame
  // mismatch is logged only with `reportTopicMismatch`.
  SampleReader(std::string topicFrame, std::uint32_t typeHash, bool typeHashCheckOff, std::string socketName,
               bool reportTopicMismatch, log4cplus::Logger logger);

  const std::string& topicFrame() const { return topicFrame_; }
  // The printable identifier of the topic, for log lines.
  const std::string& id() const { return id_; }

  // Reads the messages waiting on `socket`, at most a bounded batch (asking the socket whether more
  // are waiting costs about as much as reading one), and hands each sample to `sink`; a message
  // that fails is logged and dropped whole. Poller thread only; never throws.
  void readBatch(zmq::socket_t& socket, SampleSink& sink);

  enum class Outcome {
    NONE,     // no message was waiting
    SAMPLE,   // `sourceTimestamp` and `data` hold a sample of this topic
    DROPPED,  // a message of another topic, or without its data frame
  };

  // Reads the next message up to its data frame and leaves no frame of it behind.
  // std::runtime_error (or CorlaException) when its frames are missing, its header does not parse
  // or carries another type hash; the caller then drops what is left of it.
  Outcome read(zmq::socket_t& socket, double& sourceTimestamp, zmq::message_t& data);

  // The error of a data frame that does not parse.
  [[noreturn]] void dataDoesNotParse() const;

  // Reads and drops the next message; false when none was waiting.
  static bool skip(zmq::socket_t& socket);

 private:
  static constexpr int kReadBatch = 64;

  // One message; false when none was waiting.
  bool readOne(zmq::socket_t& socket, SampleSink& sink);

  const std::string topicFrame_;
  const std::uint32_t typeHash_;
  const bool typeHashCheckOff_;
  const std::string socketName_;
  const bool reportTopicMismatch_;
  const std::string id_;
  mutable log4cplus::Logger logger_;  // mutable: the log macros copy a const logger on each use
  util::LogRateLimit malformedLog_;
  // Used again for every message: poller thread only.
  ::vantor::corla::rux::rr::RuxHeader header_;
  zmq::message_t frame0_;
  zmq::message_t headerFrame_;
  zmq::message_t data_;
  bool trace_ = false;  // TRACE enabled, asked once per batch
};

}  // namespace vantor::corla::rux::detail::ps
