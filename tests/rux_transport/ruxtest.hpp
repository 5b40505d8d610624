#pragma once
// Types shared by the test binding library libcorla-rux-ruxtest and its users.

#include <cstddef>
#include <map>
#include <memory>
#include <string>

#include "vantor/corla/Corla.hpp"
#include "vantor/corla/rr/RrEntity.hpp"

namespace ruxtest {

// The implementation the echo service's registration factory accepts.
class EchoImpl : public vantor::corla::rr::RrEntity {};

// What an entity factory of the library was called with.
struct FactoryProbe {
  std::string kind;
  std::string uri;
  std::size_t qosCount;
  vantor::corla::Corla::Properties properties;
  std::shared_ptr<vantor::corla::Corla> corla;
};

}  // namespace ruxtest
