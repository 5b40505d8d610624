#pragma once

#include <functional>
#include <memory>

#include "vantor/corla/future.hpp"

namespace vantor::corla {
class Corla;
}

namespace vantor::corla::rr {

// Base of every request/reply service and client; a service registration holds implementations
// through it.
class RrEntity {
 public:
  virtual ~RrEntity() = default;
};

class ClientRrEntity : public virtual RrEntity {
 public:
  virtual std::shared_ptr<Corla> getCorla() const = 0;
  virtual void close() {}
  // Ready when the client is connected to its server.
  virtual future<void> asyncConnect() = 0;
  // The listener receives whether the client is connected; calling the result removes it.
  virtual std::function<void()> registerConnectionListener(std::function<void(bool)> listener) = 0;
};

}  // namespace vantor::corla::rr
