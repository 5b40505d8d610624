#include "platform/opcua/IoRuntime.hpp"

#include <exception>

#include "vantor/corla/util/logging.hpp"

namespace vantor::corla::opcua::detail {

std::shared_ptr<IoRuntime> IoRuntime::start(unsigned threads) {
  std::shared_ptr<IoRuntime> runtime(new IoRuntime());
  // Each thread shares the runtime: when the transport object goes inside a handler, the thread
  // leaves the context only after that handler.
  startThreads(runtime, threads, [runtime] {
    for (;;) {
      try {
        runtime->io_.run();
        return;
      } catch (const std::exception& e) {
        LOG4CPLUS_ERROR(util::getLogger("tevra.corla.opcua.internal"), "OPC UA timer task failed: " << e.what());
      } catch (...) {
        LOG4CPLUS_ERROR(util::getLogger("tevra.corla.opcua.internal"), "OPC UA timer task failed");
      }
    }
  });
  return runtime;
}

void IoRuntime::stopThreads() {
  work_.reset();
  io_.stop();
}

}  // namespace vantor::corla::opcua::detail
