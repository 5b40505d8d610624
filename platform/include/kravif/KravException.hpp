#pragma once
// The interface-level exception of the kravif interface: a command reports failure with it.

#include <memory>
#include <string>

#include "corla/CorlaException.hpp"

namespace kravif {

class KravException : public vantor::corla::CorlaException {
 public:
  struct Attributes {
    std::string desc;
  };

  KravException() : CorlaException(""), attributes_(std::make_shared<Attributes>()) {}
  explicit KravException(const std::string& desc)
      : CorlaException(""), attributes_(std::make_shared<Attributes>(Attributes{desc})) {}

  const char* what() const noexcept override { return "::kravif::KravException"; }
  virtual std::string getDesc() const { return attributes_->desc; }

 protected:
  // Copies share one description.
  std::shared_ptr<Attributes> attributes_;
};

}  // namespace kravif
