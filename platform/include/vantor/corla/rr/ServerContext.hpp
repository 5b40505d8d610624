#pragma once
// The context of the request a service implementation is serving, per server thread.

#include <memory>

namespace vantor::corla {
class Corla;
}

namespace vantor::corla::rr {

class ServerContextBase {
 public:
  virtual ~ServerContextBase() = default;
};

// Asynchronous method invocation handle; no transport of this layer offers one yet.
class Ami {
 public:
  virtual ~Ami() = default;
};

template <class T>
class ServerContext : public virtual ServerContextBase {
 public:
  virtual std::shared_ptr<Corla> getCorla() const = 0;
  virtual std::shared_ptr<Ami> createAmi() = 0;
};

class ServerContextProvider {
 public:
  // Makes `context` the calling thread's current context, destroying the one it replaces.
  template <class C>
  static void setInstance(std::unique_ptr<C>& context) {
    instance.reset(context.release());
  }

  // The calling thread's current context, or null outside a request.
  static ServerContextBase* get() { return instance.get(); }

  template <class C>
  static C* getAs() {
    return dynamic_cast<C*>(instance.get());
  }

  static thread_local std::unique_ptr<ServerContextBase> instance;
};

}  // namespace vantor::corla::rr
