/*
 * Looks up a property by key and converts its text with boost::lexical_cast.
 */
#include "corla/opcua/detail/ps/Properties.hpp"

#include <stdexcept>

#include <boost/lexical_cast.hpp>

namespace vantor::corla::opcua::detail {

template <class V>
V getCorlaProperty(const Corla::Properties& properties, const std::string& key, V fallback) {
  const auto found = properties.find(key);
  if (found == properties.end()) return fallback;
  try {
    // The whole text must convert: an empty value, or "true" for a bool, throws rather than giving
    // the fallback.
    return boost::lexical_cast<V>(found->second);
  } catch (const boost::bad_lexical_cast&) {
    throw std::runtime_error("invalid value for CORLA property \"" + key + "\": " + found->second);
  }
}

// The template body is visible only here, so another V needs its own instantiation to link.
template int getCorlaProperty<int>(const Corla::Properties&, const std::string&, int);
template bool getCorlaProperty<bool>(const Corla::Properties&, const std::string&, bool);

}  // namespace vantor::corla::opcua::detail
