/*
 * Takes OPC UA URIs apart and converts node ids to and from text. The query is a list of node ids:
 * it is split at '&', and each part is then percent-decoded and parsed on its own. The endpoint
 * comes from the authority and path alone. The parsers throw std::invalid_argument on malformed
 * text, while a failed copy of an identifier's bytes surfaces as std::bad_alloc. No state is kept
 * between calls, so they can come in any order.
 */
#include "vantor/corla/opcua/UriHelper.hpp"

#include <cstdio>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "network/uri.hpp"
#include "vantor/corla/TevraFactory.hpp"

namespace vantor::corla::opcua {

namespace {

constexpr char kPubSubScheme[] = "opc.ps";
constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Translates the library's syntax error, so that callers see std::invalid_argument for a malformed
// URI as for a malformed node id.
network::uri parseUri(const std::string& uri) {
  try {
    return network::uri(uri);
  } catch (const network::uri_syntax_error& e) {
    throw std::invalid_argument(std::string("malformed OPC UA URI: ") + e.what());
  }
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percentDecode(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    // Both digits must lie inside the text: "%3D" gives 3 * 16 + 13 = 61, which is '=', while a
    // cut-off "%3" yields -1 and is rejected like a non-hex digit. A '+' stays a '+', which base64
    // identifiers rely on.
    const int high = i + 2 < text.size() ? hexDigit(text[i + 1]) : -1;
    const int low = i + 2 < text.size() ? hexDigit(text[i + 2]) : -1;
    if (high < 0 || low < 0) throw std::invalid_argument("bad percent escape in '" + text + "'");
    out.push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  return out;
}

// Whole-string unsigned decimal within `max`.
bool parseUnsigned(const std::string& text, std::uint64_t max, std::uint64_t& value) {
  // No 64-bit number has more than 20 digits. Leading zeros count towards that limit.
  if (text.empty() || text.size() > 20) return false;
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Checked after each digit, so with the 16- and 32-bit limits used here the next
    // multiplication by ten cannot overflow. On failure `value` holds a partial result.
    if (value > max) return false;
  }
  return true;
}

bool parseGuid(const std::string& text, UA_Guid& guid) {
  // 8-4-4-4-12 hexadecimal digits.
  if (text.size() != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-') return false;
  std::uint8_t bytes[16];
  std::size_t b = 0;
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == '-') {
      ++i;
      continue;
    }
    const int high = hexDigit(text[i]);
    const int low = hexDigit(text[i + 1]);
    if (high < 0 || low < 0) return false;
    bytes[b++] = static_cast<std::uint8_t>(high * 16 + low);
    i += 2;
  }
  // The bytes are in printed order and are joined by shifts, so the result does not depend on the
  // host's byte order. The casts come first because a byte promotes to a signed int, which a shift
  // by 24 could overflow.
  guid.data1 = static_cast<UA_UInt32>(bytes[0]) << 24 | static_cast<UA_UInt32>(bytes[1]) << 16 |
               static_cast<UA_UInt32>(bytes[2]) << 8 | bytes[3];
  guid.data2 = static_cast<UA_UInt16>(bytes[4] << 8 | bytes[5]);
  guid.data3 = static_cast<UA_UInt16>(bytes[6] << 8 | bytes[7]);
  std::memcpy(guid.data4, bytes + 8, 8);
  return true;
}

bool base64Decode(const std::string& text, std::string& out) {
  if (text.size() % 4 != 0) return false;
  out.clear();
  std::uint32_t buffer = 0;
  int bits = 0;
  std::size_t padding = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '=') {
      // Padding may fill only the last two places: "QUI=" passes, "Q===" does not.
      if (i + 2 < text.size()) return false;
      ++padding;
      continue;
    }
    if (padding) return false;
    const char* at = std::strchr(kBase64Alphabet, c);
    // strchr also finds the terminating null of the alphabet, so a null character in the text
    // needs its own test.
    if (!at || c == '\0') return false;
    buffer = buffer << 6 | static_cast<std::uint32_t>(at - kBase64Alphabet);
    bits += 6;
    // Each character adds six bits, and a byte leaves as soon as eight are there. "QUI=" carries
    // 16, 20 and 8: 'A' leaves after the second character, 'B' after the third, and the two bits
    // left over are ignored.
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((buffer >> bits) & 0xFF));
    }
  }
  return true;
}

std::string base64Encode(const UA_ByteString& bytes) {
  std::string out;
  std::uint32_t buffer = 0;
  int bits = 0;
  for (std::size_t i = 0; i < bytes.length; ++i) {
    buffer = buffer << 8 | bytes.data[i];
    bits += 8;
    while (bits >= 6) {
      bits -= 6;
      out.push_back(kBase64Alphabet[(buffer >> bits) & 0x3F]);
    }
  }
  // One or two bytes beyond a multiple of three leave two or four bits, filled up with zeros on
  // the right. The bytes "AB" leave four bits, which become 'I', and padding then makes "QUI=".
  if (bits > 0) out.push_back(kBase64Alphabet[(buffer << (6 - bits)) & 0x3F]);
  while (out.size() % 4 != 0) out.push_back('=');
  return out;
}

// Returns a copy that owns its memory, since the source strings in parseNodeId end with the call.
// The const_cast only serves the view's type: the copy reads through it. Serves byte strings too,
// which share UA_String's layout.
UA_String bytesOf(const std::string& text) {
  UA_String view{text.size(), reinterpret_cast<UA_Byte*>(const_cast<char*>(text.data()))};
  UA_String copy;
  UA_String_init(&copy);
  if (UA_String_copy(&view, &copy) != UA_STATUSCODE_GOOD) throw std::bad_alloc();
  return copy;
}

}  // namespace

bool UriHelper::isPubSubUri(const std::string& uri) { return uriScheme(uri) == kPubSubScheme; }

std::string UriHelper::getEndpoint(const std::string& uri) {
  const network::uri parsed = parseUri(uri);
  return "opc.tcp://" + parsed.authority() + parsed.path();
}

namespace detail {

UaCpp<UA_NodeId> parseNodeId(const std::string& text) {
  // Reports the whole text, even after the namespace prefix has been cut from `rest`.
  const auto malformed = [&text]() { return std::invalid_argument("malformed node id '" + text + "'"); };
  UaCpp<UA_NodeId> id;
  std::string rest = text;
  // The namespace prefix is optional and ends at the first semicolon. Later ones belong to the
  // identifier: "ns=2;s=a;b" gives namespace 2 and the string "a;b".
  if (rest.rfind("ns=", 0) == 0) {
    const std::size_t semicolon = rest.find(';');
    std::uint64_t ns = 0;
    if (semicolon == std::string::npos || !parseUnsigned(rest.substr(3, semicolon - 3), 0xFFFF, ns)) throw malformed();
    id->namespaceIndex = static_cast<UA_UInt16>(ns);
    rest = rest.substr(semicolon + 1);
  }
  if (rest.size() < 2 || rest[1] != '=') throw malformed();
  const std::string identifier = rest.substr(2);
  switch (rest[0]) {
    case 'i': {
      std::uint64_t numeric = 0;
      if (!parseUnsigned(identifier, std::numeric_limits<UA_UInt32>::max(), numeric)) throw malformed();
      id->identifierType = UA_NODEIDTYPE_NUMERIC;
      id->identifier.numeric = static_cast<UA_UInt32>(numeric);
      return id;
    }
    case 's':
      if (identifier.empty()) throw malformed();
      id->identifierType = UA_NODEIDTYPE_STRING;
      id->identifier.string = bytesOf(identifier);
      return id;
    case 'g':
      if (!parseGuid(identifier, id->identifier.guid)) throw malformed();
      id->identifierType = UA_NODEIDTYPE_GUID;
      return id;
    case 'b': {
      std::string bytes;
      if (identifier.empty() || !base64Decode(identifier, bytes)) throw malformed();
      id->identifierType = UA_NODEIDTYPE_BYTESTRING;
      id->identifier.byteString = bytesOf(bytes);
      return id;
    }
    default:
      throw malformed();
  }
}

// An empty query gives an empty list, but an empty part, as after the '&' of "i=85&", is
// malformed. One bad part fails the whole call.
std::vector<NodeIdPtr> getNodeIds(const std::string& uri) {
  const network::uri parsed = parseUri(uri);
  std::vector<NodeIdPtr> ids;
  const std::string& query = parsed.query();
  if (query.empty()) return ids;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = query.find('&', start);
    const std::string component = query.substr(start, end == std::string::npos ? std::string::npos : end - start);
    try {
      // Decoded only after the split, so that an identifier can contain '&' written as %26:
      // "s=a%26b" is one node id with the string "a&b".
      ids.push_back(std::make_shared<UaCpp<UA_NodeId>>(parseNodeId(percentDecode(component))));
    } catch (const std::invalid_argument& e) {
      throw std::invalid_argument(std::string(e.what()) + " in URI " + uri);
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return ids;
}

// Writes the notation parseNodeId reads, leaving out namespace 0. Nothing is percent-encoded, so a
// '&' in a string identifier appears as it is. An identifier type outside the four cases ends in
// "?".
std::string nodeIdToString(const UA_NodeId& id) {
  std::string text = id.namespaceIndex == 0 ? std::string() : "ns=" + std::to_string(id.namespaceIndex) + ";";
  switch (id.identifierType) {
    case UA_NODEIDTYPE_NUMERIC:
      return text + "i=" + std::to_string(id.identifier.numeric);
    case UA_NODEIDTYPE_STRING: {
      const UA_String& s = id.identifier.string;
      return text + "s=" + (s.length ? std::string(reinterpret_cast<const char*>(s.data), s.length) : std::string());
    }
    case UA_NODEIDTYPE_GUID: {
      const UA_Guid& g = id.identifier.guid;
      // 32 digits, four hyphens and the terminating null.
      char buffer[37];
      std::snprintf(buffer, sizeof buffer, "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", g.data1, g.data2,
                    g.data3, g.data4[0], g.data4[1], g.data4[2], g.data4[3], g.data4[4], g.data4[5], g.data4[6],
                    g.data4[7]);
      return text + "g=" + buffer;
    }
    case UA_NODEIDTYPE_BYTESTRING:
      return text + "b=" + base64Encode(id.identifier.byteString);
  }
  return text + "?";
}

}  // namespace detail

}  // namespace vantor::corla::opcua
