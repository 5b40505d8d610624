#include "vantor/corla/opcua/OpcUaCorla.hpp"

#include "corla/CorlaException.hpp"
#include "vantor/corla/TevraFactory.hpp"
#include "vantor/corla/util/logging.hpp"
#include "vantor/corla/util/ThreadEnd.hpp"

namespace vantor::corla::opcua::detail {

OpcUaCorla::OpcUaCorla(unsigned ioThreads) {
  for (unsigned i = 0; i < std::max(1u, ioThreads); ++i) {
    threads_.emplace_back([runtime = runtime_] {
      for (;;) {
        try {
          runtime->io.run();
          return;
        } catch (const std::exception& e) {
          LOG4CPLUS_ERROR(util::getLogger("tevra.corla.opcua.internal"), "OPC UA timer task failed: " << e.what());
        } catch (...) {
          LOG4CPLUS_ERROR(util::getLogger("tevra.corla.opcua.internal"), "OPC UA timer task failed");
        }
      }
    });
  }
}

OpcUaCorla::~OpcUaCorla() {
  runtime_->work.reset();
  runtime_->io.stop();
  for (std::thread& t : threads_) util::endThread(t);  // the last share may go on one of them
}

Corla::Properties OpcUaCorla::getDefaultProperties() const {
  return {{"opc.ps.usePollSubscriber", "0"}, {"opc.ps.pollingPeriodMs", "1000"}};
}

std::shared_ptr<OpcUaClient> OpcUaCorla::getClient(const std::string& endpoint, const Properties&) {
  std::lock_guard<std::mutex> lock(clientsMutex_);
  std::weak_ptr<OpcUaClient>& slot = clients_[endpoint];
  if (auto client = slot.lock()) return client;
  auto client = std::make_shared<OpcUaClient>(endpoint);
  slot = client;
  // Forget the endpoints whose clients are gone.
  for (auto it = clients_.begin(); it != clients_.end();) {
    it = it->second.expired() ? clients_.erase(it) : std::next(it);
  }
  return client;
}

void* OpcUaCorla::invokeFactory(void* symbol, EntityKind kind, const std::string& uri, const qos::QoSList& qos,
                                const Properties& properties) {
  if (kind == EntityKind::Client) throw CorlaException("The OPC UA transport has no request/reply clients: " + uri);
  auto self = std::static_pointer_cast<OpcUaCorla>(shared_from_this());
  return reinterpret_cast<EntityFactory>(symbol)(uri, qos, properties, self);
}

namespace {

// Registers the transport when the library is loaded.
const bool registered = [] {
  TevraFactory::registerTransport("opc.ps", "opcua", [] { return std::make_shared<OpcUaCorla>(); });
  return true;
}();

}  // namespace

}  // namespace vantor::corla::opcua::detail
