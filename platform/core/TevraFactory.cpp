/*
 * Finds the transport object for a URI by its scheme. For a scheme not yet registered, getCorla
 * loads the matching library, whose registerTransport call fills the registry during the load, and
 * then looks again. Objects are made on first request and kept in the registry, one for each
 * transport key.
 */
#include "vantor/corla/TevraFactory.hpp"

#include <dlfcn.h>

#include "LibraryLoader.hpp"
#include "corla/CorlaException.hpp"

namespace vantor::corla {

namespace {

struct Transport {
  std::string key;  // one object per key, shared by the schemes that name it
  TevraFactory::TransportCreator create;
};

struct Registry {
  std::mutex mutex;
  std::map<std::string, Transport> byScheme;
  std::map<std::string, std::shared_ptr<Corla>> objects;
};

Registry& registry() {
  // Built on first use, so registrations that run from static initializers find it ready.
  static Registry instance;
  return instance;
}

// The transport library that serves a scheme, loaded on first use; it registers itself.
const std::map<std::string, std::string>& transportLibraries() {
  static const std::map<std::string, std::string> libraries = {{"rux.ps", "libcorla-rux.so"},
                                                               {"rux.rr", "libcorla-rux.so"},
                                                               {"dds.ps", "libcorla-dds.so"},
                                                               {"opc.ps", "libcorla-opcua.so"}};
  return libraries;
}

void loadTransportLibrary(const std::string& scheme) {
  auto it = transportLibraries().find(scheme);
  // An unknown scheme loads nothing; getCorla then raises the error.
  if (it == transportLibraries().end()) return;
  detail::openLibrary(it->second, RTLD_NOW | RTLD_GLOBAL);
}

}  // namespace

std::string uriScheme(const std::string& uri) {
  auto colon = uri.find("://");
  return colon == std::string::npos ? std::string() : uri.substr(0, colon);
}

void TevraFactory::registerTransport(const std::string& scheme, const std::string& transportKey,
                                     TransportCreator creator) {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.byScheme[scheme] = Transport{transportKey, std::move(creator)};
}

std::shared_ptr<Corla> TevraFactory::getCorla(const std::string& uri) {
  const std::string scheme = uriScheme(uri);
  Registry& r = registry();
  std::unique_lock<std::mutex> lock(r.mutex);
  if (r.byScheme.count(scheme) == 0) {
    // Loading runs the library's own registration, which takes the mutex.
    lock.unlock();
    loadTransportLibrary(scheme);
    lock.lock();
  }
  auto it = r.byScheme.find(scheme);
  if (it == r.byScheme.end()) {
    throw CorlaException("No transport for URI scheme '" + scheme + "' (" + uri + ")");
  }
  auto& object = r.objects[it->second.key];
  // The creator runs with the mutex held, so it must not call back into this factory. If it
  // throws, the entry stays empty and the next call tries again.
  if (!object) object = it->second.create();
  return object;
}

}  // namespace vantor::corla
