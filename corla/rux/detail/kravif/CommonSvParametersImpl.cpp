/*
 * Backs the status block's accessors directly with the protobuf message, so the entity keeps no
 * second copy of a value. Each constructor ends in the one taking a shared pointer, which hands
 * the message to ProtobufEntity.
 */
#include "corla/rux/detail/kravif/CommonSvParametersImpl.hpp"

#include <utility>

#include "Kravif.pb.h"
#include "corla/rux/detail/binding/NoopDeleter.hpp"
#include "corla/rux/detail/ps/ProtobufEntity.ipp"

namespace vantor::corla::rux::detail::ps {
// Matches the extern template declaration in the header: code that includes the header does not
// instantiate the class itself and links against this one.
template class ProtobufEntity<::kravif::rux::CommonSvParametersImpl, ::kravif::CommonSvParameters,
                              ::generated::rux::kravif::CommonSvParameters>;
}

namespace kravif::rux {

CommonSvParametersImpl::CommonSvParametersImpl() : CommonSvParametersImpl(std::make_shared<Message>()) {}

// The deleter does nothing because the caller keeps ownership; a default one would delete the
// borrowed message with its last holder.
CommonSvParametersImpl::CommonSvParametersImpl(Message* message)
    : CommonSvParametersImpl(std::shared_ptr<Message>(message, ::vantor::corla::rux::detail::binding::NoopDeleter())) {}

CommonSvParametersImpl::CommonSvParametersImpl(std::shared_ptr<Message> message) : ProtobufEntity(std::move(message)) {}

double CommonSvParametersImpl::getTimestamp() const { return message()->timestamp(); }
void CommonSvParametersImpl::setTimestamp(double timestamp) { message()->set_timestamp(timestamp); }
bool CommonSvParametersImpl::getQuality() const { return message()->quality(); }
void CommonSvParametersImpl::setQuality(bool quality) { message()->set_quality(quality); }
std::string CommonSvParametersImpl::getDisplay_value() const { return message()->display_value(); }
void CommonSvParametersImpl::setDisplay_value(const std::string& displayValue) {
  message()->set_display_value(displayValue);
}

}  // namespace kravif::rux
