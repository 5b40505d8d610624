#include "corla/rux/detail/ps/SampleReader.hpp"

#include <stdexcept>
#include <string_view>

#include <log4cplus/loggingmacros.h>

#include "rux.pb.h"
#include "vantor/corla/rux/RuxHelpers.hpp"
#include "vantor/corla/util/util.hpp"

namespace vantor::corla::rux::detail::ps {

SampleReader::SampleReader(std::string topicFrame, std::uint32_t typeHash, bool typeHashCheckOff,
                           std::string socketName, bool reportTopicMismatch, log4cplus::Logger logger)
    : topicFrame_(std::move(topicFrame)),
      typeHash_(typeHash),
      typeHashCheckOff_(typeHashCheckOff),
      socketName_(std::move(socketName)),
      reportTopicMismatch_(reportTopicMismatch),
      id_(getSubscriberId(topicFrame_)),
      logger_(std::move(logger)) {}

SampleReader::Outcome SampleReader::read(zmq::socket_t& socket, double& sourceTimestamp,
                                         zmq::message_t& data) const {
  zmq::message_t frame0;
  if (!receiveFrame(socket, frame0, zmq::recv_flags::dontwait)) return Outcome::NONE;
  const std::string_view topic(frame0.data<char>(), frame0.size());
  LOG4CPLUS_TRACE(logger_, "Read topicIdFrame from " << socketName_ << ": " << id_);
  LOG4CPLUS_TRACE(logger_, "Subscriber Topic frame:" << util::hexStr(topic));
  if (topic != topicFrame_) {
    if (reportTopicMismatch_) {
      LOG4CPLUS_ERROR(logger_, "Topic Id mismatch on received frame, expected: " << util::hexStr(topicFrame_)
                                                                                 << " received: " << util::hexStr(topic));
    }
    discardFrames(socket);
    return Outcome::DROPPED;
  }

  requireMoreFrames(socket);
  LOG4CPLUS_TRACE(logger_, "Read ruxHeaderFrame from " << socketName_ << ": " << id_);
  zmq::message_t headerFrame;
  ::vantor::corla::rux::rr::RuxHeader header;
  if (!receiveFrame(socket, headerFrame, zmq::recv_flags::dontwait) ||
      !header.ParseFromArray(headerFrame.data(), static_cast<int>(headerFrame.size()))) {
    throw std::runtime_error("Parsing ruxHeader failed for " + socketName_ + ":" + id_);
  }
  if (!typeHashCheckOff_ && header.type_hash() != typeHash_) {
    throw std::runtime_error("Remote data entity type hash does not match (" +
                             std::to_string(static_cast<std::int32_t>(typeHash_)) + " != " +
                             std::to_string(static_cast<std::int32_t>(header.type_hash())) + ").");
  }

  requireMoreFrames(socket);
  LOG4CPLUS_TRACE(logger_, "Read ruxDataEntityFrame from " << socketName_ << ": " << id_);
  // The parts of a message arrive together: no wait is needed.
  const bool received = receiveFrame(socket, data, zmq::recv_flags::dontwait).has_value();
  discardFrames(socket);  // frames beyond the data frame belong to no one
  if (!received) return Outcome::DROPPED;
  sourceTimestamp = header.source_timestamp();
  return Outcome::SAMPLE;
}

void SampleReader::dataDoesNotParse() const {
  throw std::runtime_error("Parsing ruxDataEntity failed for " + socketName_ + ":" + id_);
}

bool SampleReader::skip(zmq::socket_t& socket) {
  zmq::message_t frame;
  if (!receiveFrame(socket, frame, zmq::recv_flags::dontwait)) return false;
  discardFrames(socket);
  return true;
}

}  // namespace vantor::corla::rux::detail::ps
