/*
 * Drains waiting messages from a subscription socket in bounded batches and passes the matching
 * samples to a sink. readBatch repeats readOne, which either skips a message the sink does not
 * accept or lets read check its frames in order: topic, header, type hash, data. Failures travel
 * as exceptions to readOne, which logs them and clears leftover frames so the batch can go on. The
 * frame buffers and the parsed header are members reused by the next message, so calls must not
 * overlap.
 */
#include "corla/rux/detail/ps/SampleReader.hpp"

#include <stdexcept>
#include <string_view>

#include <log4cplus/loggingmacros.h>

#include "corla/CorlaException.hpp"
#include "vantor/corla/rux/RuxHelpers.hpp"
#include "vantor/corla/util/util.hpp"

namespace vantor::corla::rux::detail::ps {

namespace {

// The frames of a message arrive together, so a frame that says more follow is never read in vain.
void requireMore(const zmq::message_t& frame) {
  if (!frame.more()) throw CorlaException("Malformed message: missing frames");
}

// Drops what is left of the message whose last frame read was `last`.
void discardRest(zmq::socket_t& socket, const zmq::message_t& last) {
  // After a last frame, another receive would take the topic frame of the next message.
  if (!last.more()) return;
  zmq::message_t frame;
  do {
    if (!receiveFrame(socket, frame, zmq::recv_flags::dontwait)) return;
  } while (frame.more());
}

}  // namespace

// id_ is computed from the member topicFrame_, not from the parameter, which has been moved from
// by then; this relies on topicFrame_ being declared before id_.
SampleReader::SampleReader(std::string topicFrame, std::uint32_t typeHash, bool typeHashCheckOff,
                           std::string socketName, bool reportTopicMismatch, log4cplus::Logger logger)
    : topicFrame_(std::move(topicFrame)),
      typeHash_(typeHash),
      typeHashCheckOff_(typeHashCheckOff),
      socketName_(std::move(socketName)),
      reportTopicMismatch_(reportTopicMismatch),
      id_(getSubscriberId(topicFrame_)),
      logger_(std::move(logger)) {}

void SampleReader::readBatch(zmq::socket_t& socket, SampleSink& sink) {
  trace_ = logger_.isEnabledFor(log4cplus::TRACE_LOG_LEVEL);
  // Dropped and failed messages count towards the batch too: with 100 waiting, this call handles
  // 64 and leaves 36.
  for (int n = 0; n < kReadBatch && readOne(socket, sink); ++n) {
  }
}

bool SampleReader::readOne(zmq::socket_t& socket, SampleSink& sink) {
  try {
    if (!sink.accepting()) {
      // The message is consumed even though the sink refuses it, and an empty socket ends the
      // batch without a warning.
      if (!skip(socket)) return false;
      CORLA_LOG_LIMITED(malformedLog_, LOG4CPLUS_WARN, logger_,
                        "Read data was called in INITIALIZING or CLOSED state. Ignoring...");
      return true;
    }
    double sourceTimestamp = 0.0;
    switch (read(socket, sourceTimestamp, data_)) {
      case Outcome::NONE:
        return false;
      case Outcome::DROPPED:
        return true;
      case Outcome::SAMPLE:
        break;
    }
    // Throwing here sends a parse failure through the same logging and cleanup as a malformed
    // frame.
    if (!sink.take(data_, sourceTimestamp)) dataDoesNotParse();
  } catch (const std::exception& e) {
    CORLA_LOG_LIMITED(malformedLog_, LOG4CPLUS_ERROR, logger_, "Failed to process message. msg:" << e.what());
    try {
      discardFrames(socket);
    } catch (const std::exception&) {
      // The socket is gone; the transport retires it.
    }
  }
  // A failed message still reports true, so the batch moves on to the next one.
  return true;
}

SampleReader::Outcome SampleReader::read(zmq::socket_t& socket, double& sourceTimestamp, zmq::message_t& data) {
  if (!receiveFrame(socket, frame0_, zmq::recv_flags::dontwait)) return Outcome::NONE;
  const std::string_view topic(frame0_.data<char>(), frame0_.size());
  if (trace_) {
    LOG4CPLUS_TRACE(logger_, "Read topicIdFrame from " << socketName_ << ": " << id_);
    LOG4CPLUS_TRACE(logger_, "Subscriber Topic frame:" << util::hexStr(topic));
  }
  // Compares length and bytes, so a longer topic that merely begins with the expected one is
  // dropped as well.
  if (topic != topicFrame_) {
    if (reportTopicMismatch_) {
      CORLA_LOG_LIMITED(malformedLog_, LOG4CPLUS_ERROR, logger_,
                        "Topic Id mismatch on received frame, expected: " << util::hexStr(topicFrame_)
                                                                          << " received: " << util::hexStr(topic));
    }
    discardRest(socket, frame0_);
    return Outcome::DROPPED;
  }

  requireMore(frame0_);
  if (trace_) LOG4CPLUS_TRACE(logger_, "Read ruxHeaderFrame from " << socketName_ << ": " << id_);
  // Parsing replaces the previous message's fields, so nothing of an earlier header survives in
  // header_.
  if (!receiveFrame(socket, headerFrame_, zmq::recv_flags::dontwait) ||
      !header_.ParseFromArray(headerFrame_.data(), static_cast<int>(headerFrame_.size()))) {
    throw std::runtime_error("Parsing ruxHeader failed for " + socketName_ + ":" + id_);
  }
  if (!typeHashCheckOff_ && header_.type_hash() != typeHash_) {
    discardRest(socket, headerFrame_);
    // Both hashes are printed as signed numbers: 0xFFFFFFFF appears as -1.
    throw std::runtime_error("Remote data entity type hash does not match (" +
                             std::to_string(static_cast<std::int32_t>(typeHash_)) +
                             " != " + std::to_string(static_cast<std::int32_t>(header_.type_hash())) + ").");
  }

  requireMore(headerFrame_);
  if (trace_) LOG4CPLUS_TRACE(logger_, "Read ruxDataEntityFrame from " << socketName_ << ": " << id_);
  // The parts of a message arrive together: no wait is needed.
  if (!receiveFrame(socket, data, zmq::recv_flags::dontwait)) return Outcome::DROPPED;
  discardRest(socket, data);  // frames beyond the data frame belong to no one
  // Set only for a complete sample; the other outcomes leave the caller's value untouched.
  sourceTimestamp = header_.source_timestamp();
  return Outcome::SAMPLE;
}

void SampleReader::dataDoesNotParse() const {
  throw std::runtime_error("Parsing ruxDataEntity failed for " + socketName_ + ":" + id_);
}

bool SampleReader::skip(zmq::socket_t& socket) {
  zmq::message_t frame;
  if (!receiveFrame(socket, frame, zmq::recv_flags::dontwait)) return false;
  discardRest(socket, frame);
  return true;
}

}  // namespace vantor::corla::rux::detail::ps
