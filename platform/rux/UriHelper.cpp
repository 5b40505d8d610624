/*
 * Recognises pub/sub URIs by their scheme; text that does not parse counts as not one.
 */
#include "vantor/corla/rux/UriHelper.hpp"

#include "network/uri.hpp"

namespace vantor::corla::rux {

bool UriHelper::isPubSubUri(const std::string& uri) {
  try {
    return network::uri(uri).scheme() == "rux.ps";
  } catch (const network::uri_syntax_error&) {
    return false;
  }
}

}  // namespace vantor::corla::rux
