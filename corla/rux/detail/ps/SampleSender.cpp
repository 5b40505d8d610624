/*
 * Publishes one sample as three linked frames and keeps retrying until a steady-clock deadline.
 * send() fixes the deadline once, then loops: serialize, attempt(), pause, read the clock.
 * attempt() hands the frames over without blocking and reports both a full socket and a zmq error
 * as a plain false, so the loop retries them alike. When the header is not taken,
 * endRefusedMessage() closes the half-sent message before the next try.
 */
#include "corla/rux/detail/ps/SampleSender.hpp"

#include <algorithm>
#include <thread>

#include <log4cplus/loggingmacros.h>

#include "corla/CorlaException.hpp"
#include "vantor/corla/rux/RuxHelpers.hpp"
#include "vantor/corla/util/util.hpp"

namespace vantor::corla::rux::detail::ps {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// start + timeout, or the end of time when that sum does not fit.
Clock::time_point deadlineOf(Clock::time_point start, milliseconds timeout) {
  // The comparison is made in whole milliseconds, so a huge time-out is not converted to the
  // clock's finer unit, where it could overflow.
  const auto room = std::chrono::floor<milliseconds>(Clock::time_point::max() - start);
  return timeout >= room ? Clock::time_point::max() : start + timeout;
}

// Doubling stops here, far beyond any sensible retry pause, so that it never overflows.
constexpr milliseconds kLongestBackoff{1LL << 40};

constexpr auto kMore = zmq::send_flags::dontwait | zmq::send_flags::sndmore;

}  // namespace

// The socket must not be null: its routing id is read here, which works because socket_ is
// declared, and so initialised, before identity_.
SampleSender::SampleSender(std::unique_ptr<zmq::socket_t> socket, std::string topicFrame, log4cplus::Logger logger)
    : socket_(std::move(socket)),
      topicFrame_(std::move(topicFrame)),
      identity_(getSocketIdentity(*socket_)),
      logger_(std::move(logger)) {}

void SampleSender::send(const std::string& header, const Serializer& serialize, Clock::time_point start,
                        milliseconds timeout) {
  const auto deadline = deadlineOf(start, timeout);
  auto backoff = milliseconds(1);
  auto lastReading = start;
  for (;;) {
    zmq::message_t data;
    if (!serialize(data)) {
      LOG4CPLUS_ERROR(logger_, "Rux data entity failed to serialize");
      throw CorlaException("Rux data entity failed to serialize");
    }
    if (attempt(header, data)) return;
    // Measured from the last clock reading, which on the first pass is start itself, so a zero
    // time-out leaves 0 and ends after one attempt. With 5 ms and no other delays the pauses are
    // 1, 2 and then min(2, 4) = 2 ms.
    const auto remaining = std::chrono::floor<milliseconds>(deadline - lastReading);
    if (remaining.count() <= 0) break;
    std::this_thread::sleep_for(std::min(remaining, backoff));
    backoff = std::min(backoff * 2, kLongestBackoff);
    lastReading = Clock::now();
    if (lastReading > deadline) break;
  }
  throw TimeoutException("timeout");
}

bool SampleSender::attempt(const std::string& header, zmq::message_t& data) {
  LOG4CPLUS_TRACE(logger_, "Publisher's dealer socket sending topicIdFrame:" << util::hexStr(topicFrame_));
  try {
    if (!sendFrame(*socket_, zmq::buffer(topicFrame_), kMore)) return false;
  } catch (const zmq::error_t& e) {
    LOG4CPLUS_ERROR(logger_, "Sending first fragment (topicIdFrame) failed: code:" << e.num() << " msg:" << e.what());
    return false;
  }
  bool headerTaken = false;
  try {
    LOG4CPLUS_TRACE(logger_, "Publisher's dealer socket sending ruxHeaderFrameMsg:" << util::hexStr(header));
    headerTaken = sendFrame(*socket_, zmq::buffer(header), kMore).has_value();
    if (headerTaken) {
      LOG4CPLUS_TRACE(logger_, "Publisher's dealer socket sending ruxDataEntityMsg:" << util::hexStr(
                                   std::string_view(static_cast<const char*>(data.data()), data.size())));
      return sendFrame(*socket_, data, zmq::send_flags::dontwait).has_value();
    }
  } catch (const zmq::error_t& e) {
    LOG4CPLUS_ERROR(logger_,
                    "Sending ruxHeaderFrame and ruxDataEntity failed: code:" << e.num() << " msg:" << e.what());
  }
  // If the data frame failed instead, headerTaken is true and nothing is added, because that frame
  // was already the last of its message.
  if (!headerTaken) endRefusedMessage();
  return false;
}

void SampleSender::endRefusedMessage() {
  try {
    zmq::message_t end;
    (void)sendFrame(*socket_, end, zmq::send_flags::dontwait);
  } catch (const zmq::error_t&) {
    // The socket is unusable; the next attempt reports it.
  }
}

}  // namespace vantor::corla::rux::detail::ps
