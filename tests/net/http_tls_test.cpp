// Redirects that start on https, against the loopback TLS server of tests/support.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "net/http.h"
#include "support/test_server.h"
#include "support/tls_test_server.h"

namespace ixo::net {
namespace {

using test::redirectTo;
using test::TlsServer;

// Connection: close makes each answer the last on its connection, and Content-Length counts the
// five bytes of "final".
std::string finalAnswer() { return "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nfinal"; }

// Stops at the first read that reports zero bytes. Only the count is looked at, so a body cut
// short simply comes back shorter.
std::string readAll(HttpExchange& exchange) {
  std::string body;
  char buffer[4096];
  for (ReadResult r; (r = exchange.read(buffer, sizeof buffer)).bytes > 0;) body.append(buffer, r.bytes);
  return body;
}

struct Outcome {
  bool sent = false;
  int status = 0;
  std::string location;
  std::string body;
};

// An empty policy leaves the request untouched, which is how the built-in default gets tested.
// After a failed send the outcome keeps status 0 and empty strings.
Outcome fetch(const std::string& url, std::optional<RedirectPolicy> policy) {
  auto session = openHttpSession({"DORAZodezi/1.0 (Windows)", {0, 5000, 5000, 5000}, false});
  HttpRequest request;  // left as it is: the policy every caller gets without asking
  request.url = *parseHttpUrl(url);
  if (policy) request.redirects = *policy;
  auto exchange = session->open(request);
  Outcome out;
  out.sent = exchange->send();
  if (!out.sent) return out;
  out.status = exchange->status();
  // A missing header becomes an empty string, so a test can compare it directly.
  out.location = exchange->header("Location").value_or("");
  out.body = readAll(*exchange);
  return out;
}

class HttpsRedirects : public ::testing::Test {
 protected:
  test::TestServer plain{[](const test::TestRequest&, test::TestConnection& c) { c.respond(200, "OK", "plain"); }};
  // The addresses are built when a request arrives, not when the lambda is made, so the handler
  // can name its own server. plain is declared first and therefore outlives secure.
  TlsServer secure{[this](const std::string& target) {
    if (target == "/down") return redirectTo(plain.url("/end"));
    if (target == "/up") return redirectTo(secure.url("/final"));
    return finalAnswer();
  }};
};

TEST_F(HttpsRedirects, TheDefaultFollowsHttpsButNeverDowngradesToHttp) {
  const Outcome same = fetch(secure.url("/up"), std::nullopt);
  ASSERT_TRUE(same.sent);
  EXPECT_EQ(same.status, 200);
  EXPECT_EQ(same.body, "final");

  const Outcome down = fetch(secure.url("/down"), std::nullopt);
  ASSERT_TRUE(down.sent);
  EXPECT_EQ(down.status, 302);
  EXPECT_EQ(down.location, plain.url("/end"));
  EXPECT_EQ(plain.requestCount(), 0u) << "the http address is not even asked";

  // http -> https -> http: the second hop is the downgrade.
  test::TestServer start([&](const test::TestRequest&, test::TestConnection& c) {
    c.respond(302, "Found", "", {{"Location", secure.url("/down")}});
  });
  // The final Location proves which hop stopped: it is the one sent by the https server, so the
  // first redirect was followed and only the second refused.
  const Outcome chain = fetch(start.url("/"), RedirectPolicy::NoDowngrade);
  ASSERT_TRUE(chain.sent);
  EXPECT_EQ(chain.status, 302);
  EXPECT_EQ(chain.location, plain.url("/end"));
  EXPECT_EQ(plain.requestCount(), 0u);
}

TEST_F(HttpsRedirects, AlwaysFollowsADowngradeAndNeverFollowsNothing) {
  const Outcome down = fetch(secure.url("/down"), RedirectPolicy::Always);
  ASSERT_TRUE(down.sent);
  EXPECT_EQ(down.status, 200);
  EXPECT_EQ(down.body, "plain");
  // The fixture is built anew for each test, so this count starts from zero.
  EXPECT_EQ(plain.requestCount(), 1u);

  const Outcome kept = fetch(secure.url("/up"), RedirectPolicy::Never);
  ASSERT_TRUE(kept.sent);
  EXPECT_EQ(kept.status, 302);
  EXPECT_EQ(kept.location, secure.url("/final"));
}

}  // namespace
}  // namespace ixo::net
