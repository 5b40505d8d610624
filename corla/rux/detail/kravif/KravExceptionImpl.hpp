#pragma once
// The rux form of the kravif interface exception: the description travels in the reply as the
// Kravif.proto message.

#include <memory>
#include <string>

#include "Kravif.pb.h"
#include "kravif/KravException.hpp"

namespace kravif::rux {

class KravExceptionImpl : public ::kravif::KravException {
 public:
  using Message = ::generated::rux::kravif::KravException;

  KravExceptionImpl() : message_(std::make_shared<Message>()) {}

  // The description is kept by the base class too, so that a copy sliced to KravException keeps it.
  explicit KravExceptionImpl(const Message& message)
      : KravException(message.desc()), message_(std::make_shared<Message>(message)) {}

  explicit KravExceptionImpl(const ::kravif::KravException& other)
      : KravException(other.getDesc()), message_(std::make_shared<Message>()) {
    message_->set_desc(other.getDesc());
  }

  std::string getDesc() const override { return message_->desc(); }

  // Copies of the exception share it.
  const std::shared_ptr<Message>& message() const { return message_; }

 private:
  std::shared_ptr<Message> message_;
};

}  // namespace kravif::rux
