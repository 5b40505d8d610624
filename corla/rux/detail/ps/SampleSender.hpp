#pragma once
// The sending side of a rux publisher: three-frame messages (topic frame, header, data) on the
// publisher's own DEALER socket, never blocking. A message that the socket cannot take at once is
// tried again with a doubling back-off until the publish time-out has passed.

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include <log4cplus/logger.h>
#include <zmq.hpp>

namespace vantor::corla::rux::detail::ps {

class SampleSender {
 public:
  // Writes the data frame of one attempt; false when the sample does not serialize.
  using Serializer = std::function<bool(zmq::message_t&)>;

  SampleSender(std::unique_ptr<zmq::socket_t> socket, std::string topicFrame, log4cplus::Logger logger);

  // The routing id of the socket, under which the transport knows the publisher.
  const std::string& identity() const { return identity_; }

  // Sends [topic frame, header, data]. The data is serialized anew for each attempt; a failed
  // serialization raises CorlaException. Attempts stop at `start` + `timeout` (steady clock; a
  // time-out too large to add means no limit): TimeoutException "timeout". A zero time-out makes
  // exactly one attempt. The caller serialises calls.
  void send(const std::string& header, const Serializer& serialize, std::chrono::steady_clock::time_point start,
            std::chrono::milliseconds timeout);

 private:
  // One attempt; false when the socket did not take the whole message.
  bool attempt(const std::string& header, zmq::message_t& data);
  // After a later frame was refused the socket drops the frames that follow up to the end of that
  // message: end it, so that the next attempt is not swallowed.
  void endRefusedMessage();

  const std::unique_ptr<zmq::socket_t> socket_;
  const std::string topicFrame_;
  const std::string identity_;
  mutable log4cplus::Logger logger_;  // mutable: the log macros copy a const logger on each use
};

}  // namespace vantor::corla::rux::detail::ps
