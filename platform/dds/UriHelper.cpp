/*
 * Splits a DDS URI into scheme, domain and topic and refuses text that breaks the grammar. Each
 * public method goes through parseUri, so the whole URI is checked even when one part is wanted. A
 * missing domain or topic leaves the parser as an empty string, and the caller decides whether to
 * accept that.
 */
#include "vantor/corla/dds/UriHelper.hpp"

#include <cctype>

#include "corla/CorlaException.hpp"
#include "network/uri.hpp"

namespace vantor::corla::dds {

namespace {

constexpr std::size_t kMaxTopicLength = 255;

struct DdsUri {
  std::string scheme;
  std::string domain;  // empty when there is none
  std::string topic;   // empty when there is none
};

[[noreturn]] void refuseUri(const std::string& uri, const std::string& why) {
  throw CorlaException("Invalid DDS URI '" + uri + "': " + why);
}

// The cast matters because std::isalnum is undefined for negative char values.
bool isTopicCharacter(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

bool isValidTopic(const std::string& topic) {
  if (topic.size() > kMaxTopicLength) return false;
  // True at the start and after each slash, so "/dome" and "dome//AzrotSv" both fail on a slash
  // that follows no character.
  bool segmentStart = true;
  for (char c : topic) {
    if (c == '/') {
      if (segmentStart) return false;  // empty segment
      segmentStart = true;
    } else if (isTopicCharacter(c)) {
      segmentStart = false;
    } else {
      return false;
    }
  }
  // A trailing slash, as in "dome/", leaves segmentStart set and is refused; the empty topic
  // passes.
  return !segmentStart || topic.empty();
}

DdsUri parseUri(const std::string& text) {
  network::uri uri;
  try {
    uri = network::uri(text);
  } catch (const network::uri_syntax_error&) {
    refuseUri(text, "not a URI");
  }
  DdsUri parsed;
  parsed.scheme = uri.scheme();
  if (parsed.scheme.rfind("dds.", 0) != 0 || parsed.scheme.size() == 4) refuseUri(text, "not a dds.<profile> scheme");
  // The raw text is searched as well, since a bare "?" can leave the query empty.
  if (!uri.query().empty() || text.find('?') != std::string::npos || text.find('#') != std::string::npos) {
    refuseUri(text, "query and fragment are not allowed");
  }
  if (!uri.has_authority()) refuseUri(text, "no authority");
  parsed.domain = uri.authority();
  // Requiring digits also shuts out a user or port: "0:7400" fails on the colon.
  for (char c : parsed.domain) {
    if (!std::isdigit(static_cast<unsigned char>(c))) refuseUri(text, "the authority must be a domain id");
  }
  // The length test comes first, so std::stoul never sees a number too large for it; "007" passes
  // as 7, "0007" does not.
  if (parsed.domain.size() > 3 || (!parsed.domain.empty() && std::stoul(parsed.domain) > UriHelper::kMaxDomainId)) {
    refuseUri(text, "domain id beyond " + std::to_string(UriHelper::kMaxDomainId));
  }
  const std::string& path = uri.path();
  // A path of just "/" gives an empty topic, the same as no path.
  parsed.topic = path.empty() ? std::string() : path.substr(1);
  if (!path.empty() && (path.front() != '/' || !isValidTopic(parsed.topic))) refuseUri(text, "malformed topic");
  return parsed;
}

}  // namespace

void UriHelper::checkUri(const std::string& uri, bool requireDomain) {
  const DdsUri parsed = parseUri(uri);
  if (requireDomain && parsed.domain.empty()) refuseUri(uri, "no domain id");
}

bool UriHelper::isPubSubUri(const std::string& uri) {
  try {
    const DdsUri parsed = parseUri(uri);
    return parsed.scheme == kPubSubScheme && !parsed.domain.empty() && !parsed.topic.empty();
  } catch (const CorlaException&) {
    return false;
  }
}

std::string UriHelper::topic(const std::string& uri, bool required) {
  DdsUri parsed = parseUri(uri);
  if (required && parsed.topic.empty()) refuseUri(uri, "no topic");
  return std::move(parsed.topic);
}

std::uint32_t UriHelper::domainId(const std::string& uri) {
  const DdsUri parsed = parseUri(uri);
  if (parsed.domain.empty()) refuseUri(uri, "no domain id");
  // Cannot fail or truncate: parseUri has limited the domain to three digits and kMaxDomainId.
  return static_cast<std::uint32_t>(std::stoul(parsed.domain));
}

}  // namespace vantor::corla::dds
