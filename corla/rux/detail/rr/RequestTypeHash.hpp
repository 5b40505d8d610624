#pragma once

#include <cstdint>

namespace vantor::corla::rux::detail::rr {

// The type hash of a command interface, named by its request message: a client writes it into the
// header of every request, and a server refuses requests carrying another non-zero one. Each
// interface's binding specialises it:
//
//   template <> struct RequestTypeHash<AzrotCmds_Request> { static constexpr std::uint32_t value = 0x1277b704; };
template <class Request>
struct RequestTypeHash;

}  // namespace vantor::corla::rux::detail::rr
