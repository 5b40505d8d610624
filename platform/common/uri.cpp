/*
 * Parses a URI in the constructor and keeps its parts as strings, which outlive the parser's view;
 * text that does not parse raises uri_syntax_error.
 */
#include "network/uri.hpp"

#include <boost/url/parse.hpp>
#include <boost/url/url_view.hpp>

namespace network {

uri::uri(const std::string& text) : text_(text) {
  auto parsed = boost::urls::parse_uri(text);
  if (!parsed) {
    throw uri_syntax_error("not a URI: '" + text + "' (" + parsed.error().message() + ")");
  }
  const boost::urls::url_view& view = *parsed;
  scheme_ = std::string(view.scheme());
  hasAuthority_ = view.has_authority();
  // The encoded accessors leave percent escapes as they were written.
  authority_ = std::string(view.encoded_authority());
  host_ = std::string(view.encoded_host());
  port_ = std::string(view.port());
  path_ = std::string(view.encoded_path());
  query_ = std::string(view.encoded_query());
}

}  // namespace network
