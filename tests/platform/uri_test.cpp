/*
 * Checks how network::uri splits a text into its parts and which texts it rejects, then which
 * texts checkUri refuses when the caller needs an authority or a path. The tests loop over tables
 * and put the current text into SCOPED_TRACE, so that a failure inside a loop names the entry it
 * belongs to.
 */
#include <gtest/gtest.h>

#include "corla/CorlaException.hpp"
#include "network/uri.hpp"
#include "vantor/corla/util/util.hpp"

namespace {

struct UriCase {
  const char* text;
  const char* scheme;
  const char* authority;
  const char* host;
  // Empty when the authority names no port: "0" is all host, while "[::1]:5555" splits after the
  // bracket, which stays part of the host.
  const char* port;
  const char* path;
};

const UriCase kUris[] = {
    {"rux.ps://127.0.0.1:12081/some/path", "rux.ps", "127.0.0.1:12081", "127.0.0.1", "12081", "/some/path"},
    {"rux.rr://localhost:5555/AzrotCmds", "rux.rr", "localhost:5555", "localhost", "5555", "/AzrotCmds"},
    {"dds.ps://0/AzrotSv", "dds.ps", "0", "0", "", "/AzrotSv"},
    {"dds.ps:///topic", "dds.ps", "", "", "", "/topic"},
    {"opc.ps://host:4840/ns=2;s=Var", "opc.ps", "host:4840", "host", "4840", "/ns=2;s=Var"},
    {"rux.ps://[::1]:5555/a%20b/c", "rux.ps", "[::1]:5555", "[::1]", "5555", "/a%20b/c"},
};

}  // namespace

TEST(NetworkUri, PartsOfWellFormedUris) {
  for (const auto& c : kUris) {
    SCOPED_TRACE(c.text);
    network::uri u(c.text);
    EXPECT_EQ(u.string(), c.text);
    EXPECT_EQ(u.scheme(), c.scheme);
    EXPECT_EQ(u.authority(), c.authority);
    EXPECT_EQ(u.host(), c.host);
    EXPECT_EQ(u.port(), c.port);
    EXPECT_EQ(u.path(), c.path);
  }
}

TEST(NetworkUri, MalformedUrisRaise) {
  for (const char* text : {"", "no scheme here", "rux.ps://host:port/x", "://host/x"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(network::uri{text}, network::uri_syntax_error);
  }
}

TEST(CheckUri, RefusesWhatTheCallerNeeds) {
  using vantor::corla::util::checkUri;
  struct Case {
    const char* text;
    // A lone "/" does not satisfy needPath: the same rux.rr text passes with needPath false and is
    // refused with it true. The last entry demands nothing and is still refused, because it is no
    // URI.
    bool needAuthority, needPath, accepted;
  } cases[] = {
      {"rux.ps://127.0.0.1:1/topic", true, true, true}, {"rux.rr://127.0.0.1:1/", true, false, true},
      {"rux.rr://127.0.0.1:1/", true, true, false},     {"dds.ps:///topic", false, true, true},
      {"dds.ps:///topic", true, true, false},           {"not a uri", false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    if (c.accepted) {
      EXPECT_NO_THROW(checkUri(c.text, c.needAuthority, c.needPath));
    } else {
      EXPECT_THROW(checkUri(c.text, c.needAuthority, c.needPath), vantor::corla::CorlaException);
    }
  }
}
