#pragma once
// A small URI class over Boost.URL: parse once, read the parts in their encoded form.

#include <stdexcept>
#include <string>

namespace network {

class uri_syntax_error : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

class uri {
 public:
  uri() = default;
  // Raises uri_syntax_error when `text` is not an absolute URI.
  explicit uri(const std::string& text);

  const std::string& string() const { return text_; }
  const std::string& scheme() const { return scheme_; }
  bool has_authority() const { return hasAuthority_; }
  const std::string& authority() const { return authority_; }
  const std::string& host() const { return host_; }
  const std::string& port() const { return port_; }
  const std::string& path() const { return path_; }
  const std::string& query() const { return query_; }

 private:
  std::string text_;
  std::string scheme_;
  bool hasAuthority_ = false;
  std::string authority_;
  std::string host_;
  std::string port_;
  std::string path_;
  std::string query_;
};

}  // namespace network
