#pragma once
// What the generated service-registration factories do: check the implementation's class, wrap it
// (a synchronous one in its adapter first) and hand the binding to the server.

#include <memory>
#include <string>

#include "corla/CorlaException.hpp"
#include "vantor/corla/rr/RrEntity.hpp"
#include "vantor/corla/rux/rr/RuxServer.hpp"

namespace vantor::corla::rux::detail::rr {

// `implementation` as a `Service`; CorlaException "Invalid service implementation. Should be:
// <className>" when it is empty or of another class.
template <class Service>
std::shared_ptr<Service> requireImplementation(const std::shared_ptr<vantor::corla::rr::RrEntity>& implementation,
                                               const char* className) {
  auto typed = std::dynamic_pointer_cast<Service>(implementation);
  if (!typed) throw CorlaException(std::string("Invalid service implementation. Should be: ") + className);
  return typed;
}

// Registers a new `Binding` of an asynchronous implementation under `name`; the server then holds
// it (and through it the implementation). The server's exceptions pass on, and nothing stays
// registered.
template <class AsyncService, class Binding>
void registerAsyncService(RuxServer& server, const std::shared_ptr<vantor::corla::rr::RrEntity>& implementation,
                          const std::string& name, const std::shared_ptr<Corla>& corla, const char* className) {
  auto service = requireImplementation<AsyncService>(implementation, className);
  std::shared_ptr<RuxRrEntity> binding = std::make_shared<Binding>(server, std::move(service), name, corla);
  server.registerService(name, binding);
}

// A synchronous implementation wrapped in its adapter, to be registered as an asynchronous one.
template <class SyncService, class Adapter>
std::shared_ptr<vantor::corla::rr::RrEntity> adaptSyncService(
    const std::shared_ptr<vantor::corla::rr::RrEntity>& implementation, const char* className) {
  return std::make_shared<Adapter>(requireImplementation<SyncService>(implementation, className));
}

}  // namespace vantor::corla::rux::detail::rr
