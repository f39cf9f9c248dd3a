/*
 * Checks how HTTP addresses are split into parts, which texts are refused, and what is written
 * back from the parts. Refusal is an empty result, which the tables test before reading a field.
 */
#include <gtest/gtest.h>

#include "net/url.h"

namespace ixo::net {
namespace {

TEST(ParseHttpUrl, Accepted) {
  const struct {
    const char* in;
    bool secure;
    const char* host;
    int port;
    const char* path;
  } cases[] = {
      {"http://h/a/b?x=1&y=2#frag", false, "h", 80, "/a/b?x=1&y=2"},
      {"https://user:pw@cdn.example:8443/v.mkv", true, "cdn.example", 8443, "/v.mkv"},
      {"HTTP://H", false, "H", 80, "/"},
      {"http://h?q=1", false, "h", 80, "/?q=1"},
      {"http://[::1]:81/x", false, "[::1]", 81, "/x"},
      {"https://h:443", true, "h", 443, "/"},
  };
  for (const auto& c : cases) {
    auto url = parseHttpUrl(c.in);
    ASSERT_TRUE(url) << c.in;
    EXPECT_EQ(url->secure, c.secure) << c.in;
    EXPECT_EQ(url->host, c.host) << c.in;
    EXPECT_EQ(url->port, c.port) << c.in;
    EXPECT_EQ(url->pathAndQuery, c.path) << c.in;
  }
}

TEST(ParseHttpUrl, PathWithoutTheQuery) {
  EXPECT_EQ(parseHttpUrl("http://h/a/b?x=1&y=2#frag")->path(), "/a/b");
  EXPECT_EQ(parseHttpUrl("http://h?q=1")->path(), "/");
  EXPECT_EQ(parseHttpUrl("http://h/a")->path(), "/a");
  // The path ends at the first question mark, so the second belongs to the query.
  EXPECT_EQ(parseHttpUrl("http://h/a??b")->path(), "/a");
}

// Ports 0 and 65536 sit just outside the valid range.
TEST(ParseHttpUrl, Refused) {
  for (const char* in : {"ftp://h/x", "http://", "http:///x", "http://h:0/", "http://h:65536/", "http://h:8a/",
                         "http://user@/x", "http://[::1/x", "mailto:x", "", "http://a b/"})
    EXPECT_FALSE(parseHttpUrl(in)) << in;
}

TEST(ParseHttpUrl, RebuiltWithoutCredentials) {
  // Port 8443 is kept; 80 is the http default and disappears.
  EXPECT_EQ(parseHttpUrl("https://u:p@h:8443/a?b#c")->toString(), "https://h:8443/a?b");
  EXPECT_EQ(parseHttpUrl("http://h:80")->toString(), "http://h/");
}

}  // namespace
}  // namespace ixo::net
