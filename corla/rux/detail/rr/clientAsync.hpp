#pragma once
// The client facade that the generated client stubs derive from: one engine
// (detail/ClientAsyncEngine.hpp) and one thread that converts the stubs' replies and completes
// their calls' futures.

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>
#include <utility>

#include <boost/thread/executors/loop_executor.hpp>

#include "corla/rux/detail/rr/detail/ClientAsyncEngine.hpp"
#include "corla/rux/detail/rr/detail/CompletionOutbox.hpp"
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
        executor_(std::make_shared<Executor>()),
        outbox_(std::make_shared<detail::CompletionOutbox>(*executor_)) {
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

  // Closes the engine first, so that every pending request has failed (and its completion is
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
      std::unique_lock<std::shared_mutex> calls(callsMutex_);  // no call is entering a request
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

  // Sends the request; `convert` (std::string(const TRep&), raising for a failed call) turns its
  // reply into the call's result on the executor, where the returned future completes, also with a
  // time-out or disconnection. In a synchronous call the reply is converted where it completes and
  // the result handed to the thread's waiter (see SynchronousCallScope); the future is not used.
  // One step that close waits for: a request that close cancels still completes its future.
  template <class Convert>
  future<std::string> sendRequest(TReq& request, std::shared_ptr<util::tracing::Span> span, Convert convert) {
    std::shared_lock<std::shared_mutex> call(callsMutex_);
    const std::shared_ptr<Engine> engine = engineOrThrow();
    if (detail::SynchronousCallScope::active()) {
      engine->sendRequest(
          request,
          std::make_unique<WaiterCompletion<Convert>>(std::move(convert), detail::SynchronousCallScope::waiter(),
                                                      detail::SynchronousCallScope::ticket()),
          span, true);
      return {};
    }
    boost::promise<std::string> result;
    future<std::string> done = result.get_future();
    engine->sendRequest(
        request, std::make_unique<ExecutorCompletion<Convert>>(*outbox_, std::move(convert), std::move(result)), span);
    return done;
  }

  // The result of the synchronous call that this thread has just made, which `waiter` receives; at
  // most until `deadline`. The thread reads the client's replies itself meanwhile, unless another
  // thread does.
  std::string awaitSynchronous(detail::SynchronousCallWaiter& waiter, std::chrono::steady_clock::time_point deadline) {
    if (const std::shared_ptr<Engine> engine = currentEngine()) engine->awaitReply(waiter, deadline);
    return waiter.waitUntil(deadline);
  }

  // Where the calls' replies are converted and their futures complete.
  Executor& executor() { return *executor_; }

  // True on the transport's poller thread, where a synchronous call could never read its reply.
  bool onPollerThread() const { return corla_->isPollerThread(); }

 private:
  // A reply converted on the executor, which completes the call's future: posted through the
  // outbox, in the order of the replies, with no future of the reply message in between. The
  // executor outlives every pending request: close fails them all, and ends a delivery under way,
  // before it closes the executor.
  template <class Convert>
  class ExecutorCompletion final : public detail::ParsedPendingReply<TRep> {
   public:
    ExecutorCompletion(detail::CompletionOutbox& outbox, Convert convert, boost::promise<std::string> result)
        : outbox_(outbox), convert_(std::move(convert)), result_(std::move(result)) {}

    void fulfil() override {
      outbox_.post(std::make_unique<Converted>(convert_, std::move(this->reply_), std::move(result_)));
    }

    void fail(const boost::exception_ptr& error) override {
      outbox_.post(std::make_unique<Failed>(error, std::move(result_)));
    }

   private:
    class Converted final : public detail::CompletionOutbox::Completion {
     public:
      Converted(Convert convert, TRep reply, boost::promise<std::string> result)
          : convert_(std::move(convert)), reply_(std::move(reply)), result_(std::move(result)) {}

      void run() noexcept override {
        try {
          result_.set_value(convert_(reply_));
        } catch (...) {
          result_.set_exception(boost::current_exception());
        }
      }

     private:
      Convert convert_;
      TRep reply_;
      boost::promise<std::string> result_;
    };

    class Failed final : public detail::CompletionOutbox::Completion {
     public:
      Failed(boost::exception_ptr error, boost::promise<std::string> result)
          : error_(std::move(error)), result_(std::move(result)) {}

      void run() noexcept override { result_.set_exception(error_); }

     private:
      boost::exception_ptr error_;
      boost::promise<std::string> result_;
    };

    detail::CompletionOutbox& outbox_;
    Convert convert_;
    boost::promise<std::string> result_;
  };

  // A synchronous call's reply, converted where it completes and handed to the waiting thread.
  template <class Convert>
  class WaiterCompletion final : public detail::ParsedPendingReply<TRep> {
   public:
    WaiterCompletion(Convert convert, std::shared_ptr<detail::SynchronousCallWaiter> waiter, std::uint64_t ticket)
        : convert_(std::move(convert)), waiter_(std::move(waiter)), ticket_(ticket) {}

    void fulfil() override {
      std::string value;
      std::exception_ptr error;
      try {
        value = convert_(this->reply_);
      } catch (...) {
        error = std::current_exception();
      }
      waiter_->complete(ticket_, std::move(value), std::move(error));
    }

    void fail(const boost::exception_ptr& error) override {
      std::exception_ptr thrown;
      try {
        boost::rethrow_exception(error);
      } catch (...) {
        thrown = std::current_exception();
      }
      waiter_->complete(ticket_, {}, std::move(thrown));
    }

   private:
    Convert convert_;
    const std::shared_ptr<detail::SynchronousCallWaiter> waiter_;
    const std::uint64_t ticket_;
  };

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
  std::shared_mutex callsMutex_;  // shared by calls entering requests, exclusive to close the executor
  std::shared_ptr<Engine> engine_;
  const std::shared_ptr<RuxCorla> corla_;
  std::shared_ptr<Executor> executor_;
  std::shared_ptr<detail::CompletionOutbox> outbox_;  // over executor_
  std::thread thread_;
  std::atomic<bool> closed_{false};
};

}  // namespace vantor::corla::rux::detail::rr
