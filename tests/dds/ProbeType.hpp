#pragma once
// A data type whose DDS binding library (probe_binding.cpp) reports how its factory was called.

#include <cstdint>
#include <memory>
#include <string>

#include "vantor/corla/Corla.hpp"
#include "vantor/corla/ps/DataEntity.hpp"

namespace probelib {

class Probe : public vantor::corla::ps::DataEntity<Probe> {};

// What the publisher factory received.
class FactoryCall {
 public:
  virtual ~FactoryCall() = default;
  virtual std::shared_ptr<vantor::corla::Corla> transport() const = 0;
  virtual std::string uri() const = 0;
  virtual std::size_t qosCount() const = 0;
  virtual vantor::corla::Corla::Properties properties() const = 0;
  // The domain of the participant the factory got from the transport.
  virtual std::uint32_t participantDomain() const = 0;
};

}  // namespace probelib
