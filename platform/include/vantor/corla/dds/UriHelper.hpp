#pragma once
// URIs of the DDS transport: dds.<profile>://<domainId>[/<topic>]
//
// The profile "ps" (publish/subscribe) is the one the bindings serve, as in
// "dds.ps://0/dome/AzrotSv". The domain id is decimal, 0 to 232 (the highest whose well-known
// ports still fit). The topic is the path without its leading "/": one or more segments of
// letters, digits and "_", joined by single "/", at most 255 characters. No user, port, query or
// fragment.

#include <cstdint>
#include <string>

namespace vantor::corla::dds {

class UriHelper {
 public:
  static constexpr const char* kPubSubScheme = "dds.ps";
  static constexpr std::uint32_t kMaxDomainId = 232;

  // Refuses, with CorlaException naming the URI, a URI that does not follow the grammar above;
  // with `requireDomain` false the authority may be left empty.
  static void checkUri(const std::string& uri, bool requireDomain);

  // True for a well-formed publish/subscribe URI with a topic; never throws.
  static bool isPubSubUri(const std::string& uri);

  // The topic (the path without its leading "/"). With `required`, a URI without a topic is
  // refused with CorlaException; otherwise it gives "". A malformed URI is always refused.
  static std::string topic(const std::string& uri, bool required);

  // The URI's domain id; refused with CorlaException when the URI is malformed or has none.
  static std::uint32_t domainId(const std::string& uri);
};

}  // namespace vantor::corla::dds
