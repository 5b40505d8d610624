#pragma once

#include <memory>

#include "corla/CorlaException.hpp"
#include "vantor/corla/rr/ServerContext.hpp"

namespace vantor::corla::rux::detail::rr {

// The context of the request a rux service implementation is serving, installed on the server's
// thread for the call (vantor::corla::rr::ServerContextProvider).
template <class T>
class ServerContextRux : public virtual vantor::corla::rr::ServerContext<T> {
 public:
  explicit ServerContextRux(const std::shared_ptr<Corla>& corla) : corla_(corla) {}

  // The transport object of the server; null once it is gone. The context stays installed after
  // its request, so it does not keep the transport alive.
  std::shared_ptr<Corla> getCorla() const override { return corla_.lock(); }

  std::shared_ptr<vantor::corla::rr::Ami> createAmi() override { throw IllegalStateException("Non AMI request"); }

 private:
  std::weak_ptr<Corla> corla_;
};

}  // namespace vantor::corla::rux::detail::rr
