#pragma once
// The rux entity of the common status block of the included kravif interface.

#include <memory>
#include <string>

#include "corla/rux/detail/ps/ProtobufEntity.hpp"
#include "kravif/CommonSvParameters.hpp"

namespace generated::rux::kravif {
class CommonSvParameters;
}

namespace kravif::rux {

class CommonSvParametersImpl
    : public ::vantor::corla::rux::detail::ps::ProtobufEntity<CommonSvParametersImpl, ::kravif::CommonSvParameters,
                                                              ::generated::rux::kravif::CommonSvParameters> {
 public:
  // Owns a new empty message.
  CommonSvParametersImpl();
  // Views `message`, which belongs to the caller and must outlive this entity.
  explicit CommonSvParametersImpl(Message* message);
  // Holds `message` as given: a child view shares ownership of its parent's message.
  explicit CommonSvParametersImpl(std::shared_ptr<Message> message);

  double getTimestamp() const override;
  void setTimestamp(double timestamp) override;
  bool getQuality() const override;
  void setQuality(bool quality) override;
  std::string getDisplay_value() const override;
  void setDisplay_value(const std::string& displayValue) override;
};

}  // namespace kravif::rux

namespace vantor::corla::rux::detail::ps {
extern template class ProtobufEntity<::kravif::rux::CommonSvParametersImpl, ::kravif::CommonSvParameters,
                                     ::generated::rux::kravif::CommonSvParameters>;
}
