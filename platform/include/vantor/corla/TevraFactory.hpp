#pragma once
// Entry point of the corla layer: the transport object for a URI, and typed creation of entities.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "vantor/corla/Corla.hpp"
#include "vantor/corla/ps/Publisher.hpp"
#include "vantor/corla/ps/Subscriber.hpp"

namespace vantor::corla {

class TevraFactory {
 public:
  using TransportCreator = std::function<std::shared_ptr<Corla>()>;

  // Transport libraries register a creator for each URI scheme they serve, when they load.
  static void registerTransport(const std::string& scheme, const std::string& transportKey, TransportCreator creator);

  // The shared transport object for the URI's scheme; its library (libcorla-<word>.so) is loaded on
  // first use. An unknown scheme raises CorlaException.
  std::shared_ptr<Corla> getCorla(const std::string& uri);

  template <class T>
  std::unique_ptr<ps::Publisher<T>> getPublisher(const std::string& uri, const qos::QoSList& qos = {},
                                                 const Corla::Properties& properties = {});
  template <class T>
  std::unique_ptr<ps::Subscriber<T>> getSubscriber(const std::string& uri, const qos::QoSList& qos = {},
                                                   const Corla::Properties& properties = {});
  template <class T>
  std::unique_ptr<ps::MrvSubscriber<T>> getMrvSubscriber(const std::string& uri, const qos::QoSList& qos = {},
                                                         const Corla::Properties& properties = {});
  // A client class C (e.g. kupolix::AzrotCmdsSync).
  template <class C>
  std::unique_ptr<C> getClient(const std::string& uri, const qos::QoSList& qos = {},
                               const Corla::Properties& properties = {});
};

// The URI scheme ("rux.ps" of "rux.ps://host:1/topic"); empty when there is none.
std::string uriScheme(const std::string& uri);

}  // namespace vantor::corla

#include "vantor/corla/TevraFactory.ipp"
