/*
 * Gives each thread its own server context slot, empty at first.
 */
#include "vantor/corla/rr/ServerContext.hpp"

namespace vantor::corla::rr {

thread_local std::unique_ptr<ServerContextBase> ServerContextProvider::instance;

}  // namespace vantor::corla::rr
