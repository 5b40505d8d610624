#include "corla/opcua/detail/ps/Properties.hpp"

#include <stdexcept>
#include <type_traits>

#include <boost/lexical_cast.hpp>

namespace vantor::corla::opcua::detail {

template <class V>
V getCorlaProperty(const Corla::Properties& properties, const std::string& key, V fallback) {
  const auto found = properties.find(key);
  if (found == properties.end()) return fallback;
  if constexpr (std::is_same_v<V, bool>) {
    // The layer's own defaults spell booleans as words.
    if (found->second == "true") return true;
    if (found->second == "false") return false;
  }
  try {
    return boost::lexical_cast<V>(found->second);
  } catch (const boost::bad_lexical_cast&) {
    throw std::runtime_error("invalid value for CORLA property \"" + key + "\": " + found->second);
  }
}

template int getCorlaProperty<int>(const Corla::Properties&, const std::string&, int);
template bool getCorlaProperty<bool>(const Corla::Properties&, const std::string&, bool);

}  // namespace vantor::corla::opcua::detail
