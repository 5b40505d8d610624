#pragma once
// The rux side of a data entity: its protobuf message as bytes, and a value copy from an entity of
// any binding.

#include <cstddef>
#include <string>

#include <zmq.hpp>

#include "vantor/corla/ps/DataEntity.hpp"

namespace vantor::corla::rux::detail::ps {

template <class T>
class RuxDataEntity : public ::vantor::corla::ps::DataEntity<T> {
 public:
  // Serialize the message into `out` (rebuilt to its exact size); false when serialization fails.
  // Presence is not checked here: an entity whose required members were never set serializes, and
  // the receiving side cannot parse it (publishers refuse such an entity before).
  virtual bool toByteArray(zmq::message_t& out) const = 0;
  virtual bool toByteArray(std::string& out) const = 0;
  // Replace the message's content by the parsed bytes; false when they do not parse into a
  // complete message.
  virtual bool fromByteArray(const std::string& bytes) = 0;
  virtual bool fromByteArray(const void* bytes, std::size_t size) = 0;
  // Take every member's value from `other`, through its getters and this entity's setters.
  virtual void copy(const T& other) = 0;
};

}  // namespace vantor::corla::rux::detail::ps
