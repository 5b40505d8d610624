#pragma once
// Utilities of the corla layer shared by every transport. Properties are Corla::Properties, named by
// their type: this library sits below the one of the transport object.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "vantor/corla/qos/QoS.hpp"

namespace vantor::corla::util {

// FNV-1a of the topic name: stable across processes and builds.
std::uint32_t topicNameHash(std::string_view topicName);

// Integer property, or `defaultValue` when absent. A value that is not an integer raises
// std::runtime_error naming the key.
long getLongProperty(const std::map<std::string, std::string>& properties, const std::string& key, long defaultValue);

// Boolean property ("true"/"false", "1"/"0", "yes"/"no", "on"/"off", any case), or `defaultValue`
// when absent; any other value raises std::runtime_error naming the key.
bool getBoolProperty(const std::map<std::string, std::string>& properties, const std::string& key, bool defaultValue);

// Milliseconds since the Unix epoch (system clock).
long currentTimeMillis();

// Seconds (double) to whole milliseconds, rounded to nearest, and back.
long timestampFromDouble(double seconds);
double timestampToDouble(long milliseconds);

// A new random (version 4) UUID in its 36-character text form.
std::string newUUID();

// Lower-case hexadecimal rendering of bytes.
std::string hexStr(std::string_view bytes);

// The reply time (ms) of the last ReplyTime in the list, or 2147483647 when it holds none.
long getReplyTimeQoS(const qos::QoSList& qos);

// Refuses, with CorlaException naming the URI, a URI that does not parse or that lacks an authority
// (when `needAuthority`) or a path (when `needPath`).
void checkUri(const std::string& uri, bool needAuthority, bool needPath);

}  // namespace vantor::corla::util
