#pragma once
// The client facade that the generated client stubs derive from: one engine
// (detail/ClientAsyncEngine.hpp) and one thread that runs the stubs' reply continuations.

#include <pthread.h>

#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>
#include <utility>

#include <boost/thread/executors/loop_executor.hpp>

#include "corla/rux/detail/rr/detail/ClientAsyncEngine.hpp"
#include "corla/rux/detail/rr/detail/SynchronousCallScope.hpp"
#include "vantor/corla/util/ThreadEnd.hpp"

namespace vantor::corla::rux::detail::rr {

template <class Intf, class TReq, class TRep>
class ClientAsyncImpl : public virtual vantor::corla::rr::ClientRrEntity,
                        public std::enable_shared_from_this<ClientAsyncImpl<Intf, TReq, TRep>> {
 public:
  using Engine = detail::ClientAsyncImpl<Intf, TReq, TRep>;
  using Executor = boost::executors::loop_executor;

  // Creates and registers the engine (its exceptions leave here), then starts the executor thread.
  ClientAsyncImpl(const std::string& uri, const qos::QoSList& qos, const Corla::Properties& properties,
                  const std::shared_ptr<RuxCorla>& corla)
      : engine_(std::make_shared<Engine>(uri, qos, properties, corla)),
        corla_(corla),
        executor_(std::make_shared<Executor>()) {
    engine_->init();
    // The thread shares the executor: closed from its own thread, the facade lets the thread finish
    // the queued work on its own.
    thread_ = std::thread([executor = executor_] {
      pthread_setname_np(pthread_self(), "rux-client");
      executor->loop();
    });
  }

  ~ClientAsyncImpl() override { close(); }

  ClientAsyncImpl(const ClientAsyncImpl&) = delete;
  ClientAsyncImpl& operator=(const ClientAsyncImpl&) = delete;

  // Still the transport after close.
  std::shared_ptr<Corla> getCorla() const override { return corla_; }

  // Closes the engine first, so that every pending request has failed (and its continuation is
  // queued) before the executor closes and its thread is joined. Safe from a connection listener and
  // from a reply continuation; only the first call acts.
  void close() override {
    if (closed_.exchange(true)) return;
    std::shared_ptr<Engine> engine;
    {
      std::lock_guard<std::mutex> lock(engineMutex_);
      engine.swap(engine_);
    }
    if (engine) engine->close();
    engine.reset();
    {
      std::unique_lock<std::shared_mutex> calls(callsMutex_);  // no call is attaching a continuation
      executor_->close();
    }
    util::endThread(thread_);  // closed from a continuation, the thread ends after the queued work
  }

  future<void> asyncConnect() override { return engineOrThrow()->asyncConnect(); }

  // After close, the listener is dropped and the remover does nothing.
  std::function<void()> registerConnectionListener(std::function<void(bool)> listener) override {
    if (auto engine = currentEngine()) return engine->registerConnectionListener(std::move(listener));
    return [] {};
  }

  future<TRep> sendRequest(TReq& request, std::shared_ptr<util::tracing::Span> span) {
    return engineOrThrow()->sendRequest(request, std::move(span));
  }

  // Sends the request and attaches `continuation` to its reply on the executor (for a synchronous
  // call: where the reply completes, see SynchronousCallScope), as one step that close waits for: a
  // request that close cancels still has its continuation run.
  template <class Continuation>
  auto sendRequest(TReq& request, std::shared_ptr<util::tracing::Span> span, Continuation continuation) {
    std::shared_lock<std::shared_mutex> call(callsMutex_);
    if (detail::SynchronousCallScope::active()) {
      return sendRequest(request, std::move(span))
          .then(boost::launch::sync,
                [continuation = std::move(continuation), waiter = detail::SynchronousCallScope::waiter(),
                 ticket = detail::SynchronousCallScope::ticket()](future<TRep> reply) {
                  std::string value;
                  std::exception_ptr error;
                  try {
                    value = continuation(std::move(reply));
                  } catch (...) {
                    error = std::current_exception();
                  }
                  waiter->complete(ticket, std::move(value), std::move(error));
                  return std::string();
                });
    }
    return sendRequest(request, std::move(span)).then(*executor_, std::move(continuation));
  }

  // Where the stubs run their reply continuations.
  Executor& executor() { return *executor_; }

  // True on the transport's poller thread, where a synchronous call could never read its reply.
  bool onPollerThread() const { return corla_->isPollerThread(); }

 private:
  std::shared_ptr<Engine> currentEngine() const {
    std::lock_guard<std::mutex> lock(engineMutex_);
    return engine_;
  }

  std::shared_ptr<Engine> engineOrThrow() const {
    auto engine = currentEngine();
    if (!engine) {
      LOG4CPLUS_ERROR(util::getLogger("tevra.corla.rux.client"), "ClientAsync closed");
      throw IllegalStateException("ClientAsync closed");
    }
    return engine;
  }

  mutable std::mutex engineMutex_;
  std::shared_mutex callsMutex_;  // shared by calls attaching continuations, exclusive to close the executor
  std::shared_ptr<Engine> engine_;
  const std::shared_ptr<RuxCorla> corla_;
  std::shared_ptr<Executor> executor_;
  std::thread thread_;
  std::atomic<bool> closed_{false};
};

}  // namespace vantor::corla::rux::detail::rr
