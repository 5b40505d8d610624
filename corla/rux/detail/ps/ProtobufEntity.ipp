#pragma once
// Member definitions of ProtobufEntity; included where the entities are instantiated.

#include <stdexcept>
#include <utility>

#include "corla/rux/detail/binding/serialization.hpp"
#include "corla/rux/detail/ps/ProtobufEntity.hpp"

namespace vantor::corla::rux::detail::ps {

template <class Impl, class T, class Msg>
ProtobufEntity<Impl, T, Msg>::ProtobufEntity(std::shared_ptr<Msg> message) : message_(std::move(message)) {
  if (!message_) throw std::invalid_argument("a rux data entity needs a message: null given");
}

template <class Impl, class T, class Msg>
ProtobufEntity<Impl, T, Msg>::~ProtobufEntity() = default;

template <class Impl, class T, class Msg>
std::unique_ptr<T> ProtobufEntity<Impl, T, Msg>::clone() const {
  auto result = std::make_unique<Impl>();
  static_cast<T&>(*result) = static_cast<const T&>(*this);
  return result;
}

template <class Impl, class T, class Msg>
bool ProtobufEntity<Impl, T, Msg>::keyEquals(const T&) const {
  return false;
}

template <class Impl, class T, class Msg>
std::unique_ptr<T> ProtobufEntity<Impl, T, Msg>::cloneKey() const {
  return std::make_unique<Impl>();
}

template <class Impl, class T, class Msg>
bool ProtobufEntity<Impl, T, Msg>::hasKey() const {
  return false;
}

template <class Impl, class T, class Msg>
std::string ProtobufEntity<Impl, T, Msg>::missingRequiredMembers() const {
  return binding::missingRequiredFields(*message_);
}

template <class Impl, class T, class Msg>
bool ProtobufEntity<Impl, T, Msg>::toByteArray(zmq::message_t& out) const {
  return binding::serialize(*message_, out);
}

template <class Impl, class T, class Msg>
bool ProtobufEntity<Impl, T, Msg>::toByteArray(std::string& out) const {
  return binding::serialize(*message_, out);
}

template <class Impl, class T, class Msg>
bool ProtobufEntity<Impl, T, Msg>::fromByteArray(const std::string& bytes) {
  return binding::parse(*message_, bytes.data(), bytes.size());
}

template <class Impl, class T, class Msg>
bool ProtobufEntity<Impl, T, Msg>::fromByteArray(const void* bytes, std::size_t size) {
  return binding::parse(*message_, bytes, size);
}

template <class Impl, class T, class Msg>
void ProtobufEntity<Impl, T, Msg>::copy(const T& other) {
  if (&other == static_cast<const T*>(this)) return;
  // Set member by member on a scratch entity, so that a refused value stops the copy before this
  // entity changes; CopyFrom keeps the sub-messages that the children view.
  Impl scratch;
  static_cast<T&>(scratch) = other;
  message_->CopyFrom(*scratch.message());
}

}  // namespace vantor::corla::rux::detail::ps
