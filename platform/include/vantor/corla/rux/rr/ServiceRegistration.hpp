#pragma once
// The service-registration factory that a rux binding library exports per service class, with C
// linkage, as generated_rux_Server_registerService_<traitsName>:
//
//   extern "C" vantor::corla::rux::detail::rr::RegisterServiceFunction
//       generated_rux_Server_registerService_kupolix_AzrotCmds;

#include <memory>
#include <string>

namespace vantor::corla {
class Corla;
namespace rr {
class RrEntity;
}
}  // namespace vantor::corla

namespace vantor::corla::rux::detail::rr {

class RuxServer;

// Registers `implementation` with `server` under `serviceName`; CorlaException for an implementation
// of the wrong class. `reserved` is never read (the server passes null). `corla` is the server's own
// shared pointer (RuxServer::getCorla), alive as long as the server: bindings may keep a reference.
using RegisterServiceFunction = void(RuxServer& server,
                                     const std::shared_ptr<vantor::corla::rr::RrEntity>& implementation,
                                     const std::string& serviceName, void* reserved,
                                     const std::shared_ptr<vantor::corla::Corla>& corla);

}  // namespace vantor::corla::rux::detail::rr
