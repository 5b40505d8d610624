/*
 * Provides the OPC UA transport: it registers a factory for itself at library load, owns the I/O
 * runtime and shares one live client per endpoint. Clients are held weakly, so they go with their
 * last user and a later request for the endpoint builds a new one.
 */
#include "vantor/corla/opcua/OpcUaCorla.hpp"

#include "corla/CorlaException.hpp"
#include "platform/opcua/IoRuntime.hpp"
#include "vantor/corla/TevraFactory.hpp"

namespace vantor::corla::opcua::detail {

OpcUaCorla::OpcUaCorla(unsigned ioThreads) : runtime_(IoRuntime::start(ioThreads)) {}

OpcUaCorla::~OpcUaCorla() { runtime_->end(); }  // the last share may go on one of its threads

boost::asio::io_context& OpcUaCorla::getIoContext() { return runtime_->context(); }

Corla::Properties OpcUaCorla::getDefaultProperties() const {
  return {{"opc.ps.usePollSubscriber", "0"}, {"opc.ps.pollingPeriodMs", "1000"}};
}

std::shared_ptr<OpcUaClient> OpcUaCorla::getClient(const std::string& endpoint, const Properties&) {
  // Held while a client is built, so two threads asking for the same new endpoint get the same
  // client.
  std::lock_guard<std::mutex> lock(clientsMutex_);
  std::weak_ptr<OpcUaClient>& slot = clients_[endpoint];
  if (auto client = slot.lock()) return client;
  auto client = std::make_shared<OpcUaClient>(endpoint);
  // Filled before the sweep, which would otherwise erase this entry as expired.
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
  // Needs a transport owned by a shared_ptr, as the registered factory makes it; the entity
  // factory receives a share.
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
