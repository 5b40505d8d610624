#pragma once

#include <string>

namespace vantor::corla::rux {

struct UriHelper {
  // True for a URI of the rux publish/subscribe scheme, "rux.ps://host:port/topic".
  static bool isPubSubUri(const std::string& uri);
};

}  // namespace vantor::corla::rux
