#pragma once
// The rux entity of the layer's timestamp, over its protobuf message. A clone shares the message
// with the timestamp it was made from: a change through either is seen by both.

#include <memory>
#include <string>

#include "corla/rux/detail/ps/RuxDataEntity.hpp"
#include "vantor/corla/types/Timestamp.hpp"

namespace generated::rux::vantor::corla::types {
class Timestamp;
}

namespace vantor::corla::types::rux {

class TimestampImpl : public ::vantor::corla::types::Timestamp,
                      ::vantor::corla::rux::detail::ps::RuxDataEntity<::vantor::corla::types::Timestamp> {
 public:
  using Message = ::generated::rux::vantor::corla::types::Timestamp;

  // Owns a new empty message.
  TimestampImpl();
  // Views `message`, which belongs to the caller and must outlive this entity.
  explicit TimestampImpl(Message* message);
  // Holds `message` as given: a child view shares ownership of its parent's message.
  explicit TimestampImpl(std::shared_ptr<Message> message);
  TimestampImpl(const TimestampImpl&) = delete;
  TimestampImpl& operator=(const TimestampImpl&) = delete;

  // A new entity on the same message.
  std::unique_ptr<::vantor::corla::types::Timestamp> clone() const override;
  bool keyEquals(const ::vantor::corla::types::Timestamp& other) const override;
  // A new entity owning a new empty message.
  std::unique_ptr<::vantor::corla::types::Timestamp> cloneKey() const override;
  bool hasKey() const override;

  // Seconds since the Unix epoch.
  double getTimestamp() const override;
  void setTimestamp(double seconds) override;
  void copy(const ::vantor::corla::types::Timestamp& other) override;
  bool toByteArray(zmq::message_t& out) const override;
  bool toByteArray(std::string& out) const override;
  bool fromByteArray(const std::string& bytes) override;
  bool fromByteArray(const void* bytes, std::size_t size) override;

  const std::shared_ptr<Message>& message() const { return message_; }

  // The deleters of an owned and of a viewed message.
  static void deleter(Message* message);
  static void noDeleter(Message* message);

 private:
  std::shared_ptr<Message> message_;
};

}  // namespace vantor::corla::types::rux
