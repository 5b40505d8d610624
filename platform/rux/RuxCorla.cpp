/*
 * Makes the rux transport available to the layer and turns its registrations into work for a
 * poller. Loading the library registers one creator for two URI schemes; each RuxCorla it makes
 * starts a Poller and ends it on destruction. Register and unregister calls pack their arguments
 * into a closure for the poller's execute, while URI checks and the opening of connections happen
 * before that, on the calling thread, so a bad URI throws to the caller. Dealers connect to the
 * poller's own endpoint through its context.
 */
#include "vantor/corla/rux/RuxCorla.hpp"

#include <algorithm>

#include "Poller.hpp"
#include "corla/CorlaException.hpp"
#include "network/uri.hpp"
#include "vantor/corla/TevraFactory.hpp"
#include "vantor/corla/util/util.hpp"

namespace vantor::corla::rux::detail {

EventsHandler::~EventsHandler() = default;

void EventsHandler::requestDropped(std::int32_t) {}

namespace {

// "tcp://" + the URI's authority; CorlaException when it has none.
std::string connectEndpoint(const std::string& uri) {
  checkRuxUri(uri, true, false);
  return "tcp://" + network::uri(uri).authority();
}

// libcorla-rux registers its transport with the layer when it is loaded.
const bool registeredWithFactory = [] {
  // Has to be make_shared: invokeFactory calls shared_from_this, which throws on an object that no
  // shared_ptr owns.
  auto create = []() -> std::shared_ptr<Corla> { return std::make_shared<RuxCorla>(); };
  TevraFactory::registerTransport("rux.ps", "rux", create);
  TevraFactory::registerTransport("rux.rr", "rux", create);
  return true;
}();

}  // namespace

RuxCorla::RuxCorla() : RuxCorla(Options{}) {}

RuxCorla::RuxCorla(const Options& options) : poller_(Poller::start(options)) {}

// On its own thread, the loop (holding the poller) ends after the current callback.
RuxCorla::~RuxCorla() { poller_->end(); }

std::string RuxCorla::transportWord() const { return "rux"; }

Corla::Properties RuxCorla::getDefaultProperties() const {
  return {{"rux.ps.slowJoinerDelayMs", "0"}, {"rux.ps.disableTypeHashCheck", "false"}, {"rux.rr.callTimeoutSec", "0"}};
}

std::unique_ptr<zmq::socket_t> RuxCorla::createDealer() {
  auto socket = std::make_unique<zmq::socket_t>(poller_->context(), zmq::socket_type::dealer);
  // Closing drops unsent messages at once, so the end of the context does not wait for them to be
  // delivered.
  socket->set(zmq::sockopt::linger, 0);
  // 33 bytes at most: the ROUTER then hands each message's identity over without allocating it.
  std::string identity = "D" + util::newUUID();
  // With a UUID in the usual 36-character form: 1 + 36 characters, less 4 hyphens, makes 33.
  identity.erase(std::remove(identity.begin(), identity.end(), '-'), identity.end());
  // Must come before connect, since ZeroMQ applies a routing id only to connections made
  // afterwards.
  socket->set(zmq::sockopt::routing_id, identity);
  socket->connect(poller_->dealerEndpoint());
  return socket;
}

void RuxCorla::registerPublisher(const std::string& endpoint, const std::string& identity,
                                 std::weak_ptr<EventsHandler> handler, const Properties&) {
  Poller* poller = poller_.get();
  // Strings are captured by copy, so the closure does not depend on the caller's arguments still
  // existing. The handler stays weak: a waiting closure does not keep it alive.
  poller->execute([poller, endpoint, identity, handler] { poller->addPublisher(endpoint, identity, handler); });
}

// The endpoint is not used; identity and handler are what the poller gets to find the publisher
// by.
void RuxCorla::unregisterPublisher(const std::string&, const std::string& identity,
                                   std::weak_ptr<EventsHandler> handler) {
  Poller* poller = poller_.get();
  poller->execute([poller, identity, handler] { poller->removePublisher(identity, handler); });
}

void RuxCorla::registerSubscriber(const std::string& uri, const std::string& topicFrame,
                                  std::weak_ptr<EventsHandler> handler) {
  Poller* poller = poller_.get();
  // Opened here rather than in the closure, so that a CorlaException for the URI reaches the
  // caller and nothing is handed to execute.
  auto connection = poller->openSubscriber(connectEndpoint(uri), topicFrame);
  poller->execute([poller, connection, handler] { poller->addSubscriber(connection, handler); });
}

void RuxCorla::unregisterSubscriber(std::shared_ptr<zmq::socket_t> socket, std::weak_ptr<EventsHandler> handler) {
  Poller* poller = poller_.get();
  // The closure shares ownership of the socket, which therefore outlives the caller's own pointer
  // until the closure is gone.
  poller->execute([poller, socket, handler] { poller->removeSubscriber(socket, handler); });
}

void RuxCorla::registerClient(const std::string& identity, const std::string& uri, std::weak_ptr<EventsHandler> handler,
                              const Properties&) {
  Poller* poller = poller_.get();
  auto connection = poller->openClient(connectEndpoint(uri));
  // Done before the closure is handed over, so the link is recorded however late addClient runs.
  poller->rememberLink(identity, connection->link);
  poller->execute([poller, identity, connection, handler] { poller->addClient(identity, connection, handler); });
}

void RuxCorla::unregisterClient(const std::string& identity, std::weak_ptr<EventsHandler> handler,
                                std::shared_ptr<zmq::socket_t>) {
  Poller* poller = poller_.get();
  poller->execute([poller, identity, handler] { poller->removeClient(identity, handler); });
}

std::shared_ptr<ClientLink> RuxCorla::clientLink(const std::string& identity) const {
  return poller_->clientLink(identity);
}

std::string RuxCorla::boundEndpoint(const std::string& endpoint) const { return poller_->boundEndpoint(endpoint); }

bool RuxCorla::isPollerThread() const { return poller_->onPollerThread(); }

// RuxServer::registerService casts the result to its RegisterServiceFunction and calls it, so the
// library's function must have just that signature.
void* RuxCorla::findServiceRegistration(const std::string& library, const std::string& traitsName) const {
  return findFactory(library, "Server_registerService", traitsName);
}

void* RuxCorla::invokeFactory(void* symbol, EntityKind, const std::string& uri, const qos::QoSList& qos,
                              const Properties& properties) {
  using Factory = void* (*)(const std::string&, const std::vector<std::shared_ptr<qos::QoS>>&, const Properties&,
                            const std::shared_ptr<RuxCorla>&);
  // Hands the factory shared ownership of this transport, so what it creates can keep the
  // transport alive.
  const auto self = std::static_pointer_cast<RuxCorla>(shared_from_this());
  // The cast checks nothing: the symbol must have exactly the Factory signature, whatever the
  // entity kind, which is ignored here.
  return reinterpret_cast<Factory>(symbol)(uri, qos, properties, self);
}

}  // namespace vantor::corla::rux::detail
