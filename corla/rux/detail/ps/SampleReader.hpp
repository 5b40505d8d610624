#pragma once
// The receiving side of a rux subscriber: reads one three-frame message (topic frame, header,
// data) from the subscription socket, on the transport's poller thread, without waiting. A message
// is always read whole, whatever happens to it, so the next one starts at its topic frame.

#include <cstdint>
#include <string>

#include <log4cplus/logger.h>
#include <zmq.hpp>

namespace vantor::corla::rux::detail::ps {

class SampleReader {
 public:
  // `socketName` names the socket in log lines and errors ("RuxSubscriber socket"); a topic frame
  // mismatch is logged only with `reportTopicMismatch`.
  SampleReader(std::string topicFrame, std::uint32_t typeHash, bool typeHashCheckOff, std::string socketName,
               bool reportTopicMismatch, log4cplus::Logger logger);

  const std::string& topicFrame() const { return topicFrame_; }
  // The printable identifier of the topic, for log lines.
  const std::string& id() const { return id_; }

  enum class Outcome {
    NONE,     // no message was waiting
    SAMPLE,   // `sourceTimestamp` and `data` hold a sample of this topic
    DROPPED,  // a message of another topic, or without its data frame
  };

  // Reads the next message up to its data frame and leaves no frame of it behind.
  // std::runtime_error (or CorlaException) when its frames are missing, its header does not parse
  // or carries another type hash; the caller then drops what is left of it.
  Outcome read(zmq::socket_t& socket, double& sourceTimestamp, zmq::message_t& data) const;

  // The error of a data frame that does not parse.
  [[noreturn]] void dataDoesNotParse() const;

  // Reads and drops the next message; false when none was waiting.
  static bool skip(zmq::socket_t& socket);

 private:
  const std::string topicFrame_;
  const std::uint32_t typeHash_;
  const bool typeHashCheckOff_;
  const std::string socketName_;
  const bool reportTopicMismatch_;
  const std::string id_;
  mutable log4cplus::Logger logger_;  // mutable: the log macros copy a const logger on each use
};

}  // namespace vantor::corla::rux::detail::ps
