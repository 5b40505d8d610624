// A binding library of the rux transport for tests (libcorla-rux-ruxtest): the registration factory
// of an echo service, and entity factories that report what they were called with.
//
// The echo service answers each request with its own bytes, always through a future continuation
// on the server's reply executor: at once, or from another thread for a request starting with
// "later:". A request "throw" makes it raise instead.

#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "corla/CorlaException.hpp"
#include "ruxtest.hpp"
#include "vantor/corla/future.hpp"
#include "vantor/corla/rux/RuxCorla.hpp"
#include "vantor/corla/rux/rr/RuxServer.hpp"

namespace {

using namespace vantor::corla::rux::detail;

class EchoBinding : public rr::RuxRrEntity {
 public:
  EchoBinding(rr::RuxServer& server, std::string name) : server_(server), name_(std::move(name)) {}

  ~EchoBinding() override {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& completer : completers_) completer.join();
  }

  void processRequest(zmq::socket_t& socket, const std::string& route1, const std::string& route2,
                      const std::string& route3, const vantor::corla::rux::rr::RuxHeader&) override {
    requireMoreFrames(socket);
    const std::string request = readFrame(socket);
    if (request == "throw") throw std::runtime_error("echo refused");
    auto promise = std::make_shared<vantor::corla::promise<std::string>>();
    promise->get_future().then(server_.replyExecutorRef(),
                               [this, &socket, route1, route2, route3](vantor::corla::future<std::string> done) {
                                 server_.sendReply(socket, route1, route2, route3, done.get());
                               });
    if (request.rfind("later:", 0) == 0) {
      std::lock_guard<std::mutex> lock(mutex_);
      completers_.emplace_back([promise, request] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        promise->set_value(request);
      });
    } else {
      promise->set_value(request);
    }
  }

  std::string serviceName() const override { return name_; }

 private:
  rr::RuxServer& server_;
  std::string name_;
  std::mutex mutex_;
  std::vector<std::thread> completers_;
};

void* probe(const char* kind, const std::string& uri, const vantor::corla::qos::QoSList& qos,
            const vantor::corla::Corla::Properties& properties, const std::shared_ptr<RuxCorla>& corla) {
  return new ruxtest::FactoryProbe{kind, uri, qos.size(), properties, corla};
}

}  // namespace

extern "C" {

rr::RegisterServiceFunction generated_rux_Server_registerService_ruxtest_Echo;

void generated_rux_Server_registerService_ruxtest_Echo(
    rr::RuxServer& server, const std::shared_ptr<vantor::corla::rr::RrEntity>& implementation,
    const std::string& serviceName, void*, const std::shared_ptr<vantor::corla::Corla>&) {
  if (!std::dynamic_pointer_cast<ruxtest::EchoImpl>(implementation)) {
    throw vantor::corla::CorlaException("Invalid service implementation. Should be: ::ruxtest::EchoImpl");
  }
  std::shared_ptr<rr::RuxRrEntity> binding = std::make_shared<EchoBinding>(server, serviceName);
  server.registerService(serviceName, binding);
}

// One entity factory per kind, all with the transport's factory signature.
#define RUXTEST_PROBE_FACTORY(Kind)                                                                          \
  void* generated_rux_##Kind##_ruxtest_Probe(const std::string& uri, const vantor::corla::qos::QoSList& qos, \
                                             const vantor::corla::Corla::Properties& properties,             \
                                             const std::shared_ptr<RuxCorla>& corla) {                       \
    return probe(#Kind, uri, qos, properties, corla);                                                        \
  }
RUXTEST_PROBE_FACTORY(Publisher)
RUXTEST_PROBE_FACTORY(Subscriber)
RUXTEST_PROBE_FACTORY(MrvSubscriber)
RUXTEST_PROBE_FACTORY(Client)

}  // extern "C"
