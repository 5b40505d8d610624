#include "platform/opcua/ClientCoreInternals.hpp"

#include <future>
#include <stdexcept>

#include <boost/asio/post.hpp>

#include "network/uri.hpp"
#include "vantor/corla/util/ThreadEnd.hpp"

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
  networkThread_ = std::thread([self = shared_from_this()] { self->runNetworkThread(); });
  networkThreadId_ = networkThread_.get_id();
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
  if (std::this_thread::get_id() == networkThreadId_) {
    // Called from a completion on the network thread: close without waiting for the server.
    finishClose();
    io_.stop();
    util::endThread(networkThread_);
  } else {
    std::promise<void> closed;
    std::future<void> done = closed.get_future();
    asio::post(io_, [this, &closed] {
      onClosed_ = [&closed] { closed.set_value(); };
      beginClose();
    });
    done.wait_for(kShutdownWait);
    io_.stop();
    if (networkThread_.joinable()) networkThread_.join();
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
