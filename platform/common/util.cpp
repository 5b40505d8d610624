/*
 * Stateless helpers, apart from one random engine per thread: hashing names, reading typed values
 * from a string map, converting times, making identifiers and hex text, and checking URIs. The two
 * property readers share a rule: a missing key gives the default, while text that is present but
 * malformed raises an error.
 */
#include "vantor/corla/util/util.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <random>
#include <stdexcept>

#include "corla/CorlaException.hpp"
#include "network/uri.hpp"

namespace vantor::corla::util {

// A 32-bit FNV-1a hash: each byte is xored in before the multiply, and the product wraps modulo
// 2^32. An empty name gives the starting value.
std::uint32_t topicNameHash(std::string_view topicName) {
  std::uint32_t hash = 2166136261u;
  for (unsigned char c : topicName) {
    hash ^= c;
    hash *= 16777619u;
  }
  return hash;
}

long getLongProperty(const std::map<std::string, std::string>& properties, const std::string& key, long defaultValue) {
  auto it = properties.find(key);
  if (it == properties.end()) return defaultValue;
  const std::string& text = it->second;
  errno = 0;
  char* end = nullptr;
  long value = std::strtol(text.c_str(), &end, 10);
  // The whole text must be used up, so "12x" is refused. strtol reports overflow only through
  // errno, hence the reset before the call.
  if (text.empty() || end != text.c_str() + text.size() || errno == ERANGE) {
    throw std::runtime_error("Property " + key + " is not an integer: '" + text + "'");
  }
  return value;
}

bool getBoolProperty(const std::map<std::string, std::string>& properties, const std::string& key, bool defaultValue) {
  auto it = properties.find(key);
  if (it == properties.end()) return defaultValue;
  std::string text = it->second;
  // tolower needs a value in the range of unsigned char; a negative char would be undefined
  // behaviour.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  if (text == "true" || text == "1" || text == "yes" || text == "on") return true;
  if (text == "false" || text == "0" || text == "no" || text == "off") return false;
  throw std::runtime_error("Property " + key + " is not a boolean: '" + it->second + "'");
}

long currentTimeMillis() {
  using namespace std::chrono;
  return static_cast<long>(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

// Halves round away from zero: 0.0625 s is 62.5 ms and gives 63.
long timestampFromDouble(double seconds) { return std::lround(seconds * 1000.0); }

double timestampToDouble(long milliseconds) { return static_cast<double>(milliseconds) / 1000.0; }

std::string newUUID() {
  thread_local std::mt19937_64 engine{std::random_device{}()};
  std::uint64_t high = engine();
  std::uint64_t low = engine();
  // These four bits are the upper half of byte 6, so the third group starts with 4. The next line
  // fixes the top two bits of byte 8 to 10, so the fourth group starts with 8, 9, a or b.
  high = (high & ~0xF000ull) | 0x4000ull;                // version 4
  low = (low & ~(0xC000ull << 48)) | (0x8000ull << 48);  // RFC 4122 variant
  unsigned char bytes[16];
  for (int i = 0; i < 8; ++i) {
    bytes[i] = static_cast<unsigned char>(high >> (56 - 8 * i));
    bytes[8 + i] = static_cast<unsigned char>(low >> (56 - 8 * i));
  }
  static const char* digits = "0123456789abcdef";
  std::string text;
  text.reserve(36);
  for (int i = 0; i < 16; ++i) {
    // Dashes before bytes 4, 6, 8 and 10 give groups of 8-4-4-4-12 digits, 36 characters in all.
    if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
    text.push_back(digits[bytes[i] >> 4]);
    text.push_back(digits[bytes[i] & 0xF]);
  }
  return text;
}

std::string hexStr(std::string_view bytes) {
  static const char* digits = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    text.push_back(digits[c >> 4]);
    text.push_back(digits[c & 0xF]);
  }
  return text;
}

long getReplyTimeQoS(const qos::QoSList& list) {
  auto replyTime = qos::findLast<qos::ReplyTime>(list);
  if (!replyTime) return 2147483647L;
  // A negative time becomes 0, and a longer one is cut to the value that also stands for no
  // ReplyTime.
  return static_cast<long>(std::clamp<long long>(replyTime->get().count(), 0, 2147483647LL));
}

void checkUri(const std::string& text, bool needAuthority, bool needPath) {
  network::uri parsed;
  try {
    parsed = network::uri(text);
  } catch (const network::uri_syntax_error& e) {
    throw CorlaException("Malformed URI '" + text + "': " + e.what());
  }
  if (needAuthority && parsed.authority().empty()) {
    throw CorlaException("URI '" + text + "' has no authority (host:port)");
  }
  // A lone "/" counts as no path.
  if (needPath && (parsed.path().empty() || parsed.path() == "/")) {
    throw CorlaException("URI '" + text + "' has no path");
  }
}

}  // namespace vantor::corla::util
