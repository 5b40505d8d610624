#include "platform/opcua/ClientCoreInternals.hpp"

#include <future>
#include <stdexcept>

#include <boost/asio/post.hpp>

#include "network/uri.hpp"
#include "vantor/corla/util/OwnedThreads.hpp"

namespace vantor::corla::opcua::detail {

namespace asio = boost::asio;
using boost::system::error_code;

namespace {

std::string hostOf(const network::uri& uri) {
  std::string host = uri.host();
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  return host;
}

}  // namespace

// The network thread, ended by shutdown(), or at the process's exit before the static objects go
// (see util::OwnedThreads), so that nothing it runs (a lost connection logged) meets the teardown.
class ClientCore::NetworkThread : public util::OwnedThreads {
 public:
  // The thread shares the core while it runs: a completion may let go of the client's last share.
  static std::shared_ptr<NetworkThread> start(const std::shared_ptr<ClientCore>& core) {
    std::shared_ptr<NetworkThread> thread(new NetworkThread(core));
    startThreads(thread, 1, [core] { core->runNetworkThread(); });
    return thread;
  }

 private:
  explicit NetworkThread(std::weak_ptr<ClientCore> core) : core_(std::move(core)) {}
  // A core gone has no thread left to stop.
  void stopThreads() override {
    if (auto core = core_.lock()) core->io_.stop();
  }

  const std::weak_ptr<ClientCore> core_;
};

UA_StatusCode Outcome::status(std::uint16_t expectedType) const {
  if (!answer) return failure;
  if (answer->typeId == wire::kServiceFault) {
    return UA_StatusCode_isBad(answer->header.serviceResult) ? answer->header.serviceResult
                                                             : UA_STATUSCODE_BADUNKNOWNRESPONSE;
  }
  if (answer->typeId != expectedType) return UA_STATUSCODE_BADUNKNOWNRESPONSE;
  return answer->header.serviceResult;
}

ClientCore::ClientCore(std::string endpoint, OpcUaClientOptions options)
    : endpoint_(std::move(endpoint)),
      options_(options),
      logger_(util::getLogger("tevra.corla.opcua.internal")),
      work_(asio::make_work_guard(io_)),
      resolver_(io_),
      socket_(io_),
      connectTimer_(io_),
      reconnectTimer_(io_),
      renewTimer_(io_),
      keepAliveTimer_(io_),
      publishRetryTimer_(io_),
      publishWatchTimer_(io_),
      dataCallbacks_(std::make_shared<NotificationQueue<OpcUaClient::DataChangeCallback>>()),
      connectionCallbacks_(std::make_shared<NotificationQueue<OpcUaClient::ConnectionCallback>>()),
      reconnectDelay_(options.reconnectMinDelay),
      readBuffer_(2 * kReceiveBufferSize),
      assembler_(kMaxMessageSize, 0, kMaxAssemblingBytes),
      keepAliveInterval_(options.keepAliveInterval) {
  network::uri uri;
  try {
    uri = network::uri(endpoint_);
  } catch (const network::uri_syntax_error& e) {
    throw std::invalid_argument(std::string("malformed OPC UA endpoint: ") + e.what());
  }
  if (uri.scheme() != "opc.tcp" || uri.host().empty()) {
    throw std::invalid_argument("not an opc.tcp endpoint with a host: '" + endpoint_ + "'");
  }
  host_ = hostOf(uri);
  port_ = uri.port().empty() ? "4840" : uri.port();
}

ClientCore::~ClientCore() = default;

void ClientCore::start() {
  std::weak_ptr<ClientCore> weak = shared_from_this();
  dataCallbacks_->setRemovalHook([weak] {
    auto core = weak.lock();
    if (!core || core->isShutDown()) return;
    ClientCore* raw = core.get();
    asio::post(core->io_, [raw] { raw->syncMonitoredItems(); });
  });
  networkThread_ = NetworkThread::start(shared_from_this());
  asio::post(io_, [this] { connect(); });
}

void ClientCore::runNetworkThread() {
  for (;;) {
    try {
      io_.run();
      return;
    } catch (const std::exception& e) {
      LOG4CPLUS_ERROR(logger_, "OPC UA client " << endpoint_ << ": " << e.what());
    } catch (...) {
      LOG4CPLUS_ERROR(logger_, "OPC UA client " << endpoint_ << ": unknown failure");
    }
  }
}

void ClientCore::shutdown() {
  if (shutDown_.exchange(true)) return;
  if (io_.get_executor().running_in_this_thread()) {
    // Called from a completion on the network thread: close without waiting for the server.
    finishClose();
    io_.stop();
    networkThread_->end();
  } else {
    // Unless the process's exit has ended the network thread already, it closes the session.
    std::promise<void> closed;
    if (!io_.stopped()) {
      std::future<void> done = closed.get_future();
      asio::post(io_, [this, &closed] {
        onClosed_ = [&closed] { closed.set_value(); };
        beginClose();
      });
      done.wait_for(kShutdownWait);
    }
    io_.stop();
    if (networkThread_) networkThread_->end();
    onClosed_ = nullptr;
    finishClose();  // the network thread is gone: fail what the server did not answer in time
  }
  dispatcher_.stop();
}

ClientCore::Clock::time_point ClientCore::effectiveDeadline(Clock::time_point requested) const {
  const auto now = Clock::now();
  if (requested <= now) return now + options_.detachedRequestTimeout;
  return requested >= Clock::time_point::max() - options_.expiryGrace ? Clock::time_point::max()
                                                                      : requested + options_.expiryGrace;
}

std::uint32_t ClientCore::timeoutHint(Clock::time_point deadline) const {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  if (left <= 0) return 1;
  return static_cast<std::uint32_t>(std::min<long long>(left, 0x7FFFFFFF));
}

const UA_NodeId* ClientCore::authenticationToken() const { return haveSession_ ? authenticationToken_.get() : nullptr; }

}  // namespace vantor::corla::opcua::detail
