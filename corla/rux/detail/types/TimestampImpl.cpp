/*
 * Reads, writes and serialises one protobuf timestamp message held through a shared pointer. The
 * other constructors end in the shared-pointer one, and that pointer's deleter decides whether the
 * message dies with its last holder or stays with the caller. Accessors and byte conversions work
 * straight on that message, so a parse shows through each entity sharing it.
 */
#include "corla/rux/detail/types/TimestampImpl.hpp"

#include <stdexcept>
#include <utility>

#include "corla/rux/detail/binding/serialization.hpp"
#include "corlaTypes.pb.h"

namespace vantor::corla::types::rux {

namespace binding = ::vantor::corla::rux::detail::binding;

TimestampImpl::TimestampImpl() : TimestampImpl(std::shared_ptr<Message>(new Message(), &TimestampImpl::deleter)) {}

TimestampImpl::TimestampImpl(Message* message)
    : TimestampImpl(std::shared_ptr<Message>(message, &TimestampImpl::noDeleter)) {}

TimestampImpl::TimestampImpl(std::shared_ptr<Message> message) : message_(std::move(message)) {
  // Null from any of the constructors is stopped here, so the methods dereference message_ without
  // a check.
  if (!message_) throw std::invalid_argument("a rux timestamp needs a message: null given");
}

// Cloning a viewing entity copies its non-deleting pointer, so the caller's message must outlive
// the clone as well.
std::unique_ptr<Timestamp> TimestampImpl::clone() const { return std::make_unique<TimestampImpl>(message_); }

// With no key there is nothing to match: false even when compared with itself.
bool TimestampImpl::keyEquals(const Timestamp&) const { return false; }

std::unique_ptr<Timestamp> TimestampImpl::cloneKey() const { return std::make_unique<TimestampImpl>(); }

bool TimestampImpl::hasKey() const { return false; }

double TimestampImpl::getTimestamp() const { return message_->timestamp(); }

void TimestampImpl::setTimestamp(double seconds) { message_->set_timestamp(seconds); }

// Copies the value through the interface, so any Timestamp implementation can be the source; the
// message pointer is left alone.
void TimestampImpl::copy(const Timestamp& other) { setTimestamp(other.getTimestamp()); }

bool TimestampImpl::toByteArray(zmq::message_t& out) const { return binding::serialize(*message_, out); }

bool TimestampImpl::toByteArray(std::string& out) const { return binding::serialize(*message_, out); }

bool TimestampImpl::fromByteArray(const std::string& bytes) {
  return binding::parse(*message_, bytes.data(), bytes.size());
}

bool TimestampImpl::fromByteArray(const void* bytes, std::size_t size) {
  return binding::parse(*message_, bytes, size);
}

void TimestampImpl::deleter(Message* message) { delete message; }

void TimestampImpl::noDeleter(Message*) {}

}  // namespace vantor::corla::types::rux
