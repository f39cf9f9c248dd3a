/*
 * Tests the page relay from the address it reads out of a URI to the answer the page receives.
 * Most tests start a relay, put a scripted TestServer behind it, send a request through relaySync
 * and compare what the server saw with what came back. The pool tests call handleRequest directly:
 * a request turned away is answered by the return value, while an accepted one returns nothing and
 * is answered later through its callback.
 */
#include "relay/web_relay.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "common/shell_constants.h"
#include "common/text.h"
#include "relay_test_support.h"
#include "support/test_server.h"
#include "support/wait.h"

namespace ixo {
namespace {

using test::relaySync;
using test::relayUri;
using test::TestConnection;
using test::TestRequest;
using test::TestServer;

// An encoded %26 stays inside the value while a bare & ends it. A plus sign is not turned into a
// space, an incomplete escape such as the final %2 stays as written, and a missing or empty url
// gives an empty string.
TEST(PageRelayTarget, TakesTheFirstUrlValueUpToAnUnencodedAmpersand) {
  struct Case {
    const char* uri;
    const char* target;
  } cases[] = {
      {"ixo://app/__proxy?url=https%3A%2F%2Fh%2Fp%3Fx%3D1%26y%3D2", "https://h/p?x=1&y=2"},
      {"ixo://app/__proxy?url=https%3A%2F%2Fh%2Fp&t=5", "https://h/p"},
      {"ixo://app/__proxy?t=5&url=http%3A%2F%2Fh%2F&url=http://other/", "http://h/"},
      {"ixo://app/__proxy?url=http://h/a+b%2", "http://h/a+b%2"},
      {"ixo://app/__proxy?u=http://h/", ""},
      {"ixo://app/__proxy?url=", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(relayTargetFromUri(c.uri), c.target) << c.uri;
  // The scheme is matched exactly, so uppercase letters or a leading space are enough for a
  // refusal.
  EXPECT_TRUE(isRelayableTarget("http://h/"));
  EXPECT_TRUE(isRelayableTarget("https://h/"));
  EXPECT_FALSE(isRelayableTarget("HTTP://h/"));
  EXPECT_FALSE(isRelayableTarget("ftp://h/"));
  EXPECT_FALSE(isRelayableTarget(" http://h/"));
}

// X-Evil is dropped because the line break in its value would start a header line of its own, and
// the nameless entry because it has no name to send. Secret stays: the dropped family starts with
// "sec-", hyphen included.
TEST(PageRelayHeaders, DropsTheBrowsersOwnHeadersAndKeepsTheRest) {
  const std::vector<RelayHeader> headers{
      {"Cookie", "sid=1"},          {"Origin", "ixo://app"},        {"Referer", "ixo://app/"},
      {"Sec-Fetch-Mode", "cors"},   {"sec-ch-ua", "x"},             {"Host", "app"},
      {"Accept-Encoding", "br"},    {"User-Agent", "WebKit"},       {"TE", "trailers"},
      {"Authorization", "Bearer t"}, {"Range", "bytes=0-9"},        {"X-User-Agent", "First/1"},
      {"x-user-agent", "Panel/2"},  {"X-Evil", "a\r\nInjected: 1"}, {"", "nameless"},
      {"Secret", "kept: not a sec- header"},
  };
  const ForwardedHeaders out = forwardHeaders(headers);
  EXPECT_EQ(out.lines,
            "Authorization: Bearer t\r\nRange: bytes=0-9\r\nX-User-Agent: First/1\r\nx-user-agent: Panel/2\r\n"
            "Secret: kept: not a sec- header\r\n");
  // Both spellings of X-User-Agent stay in the lines, but the later one supplies the user agent.
  EXPECT_EQ(out.userAgent, "Panel/2");
}

// Gives each test a started relay of its own. GoogleTest calls SetUp after construction is
// complete, so the virtual options() already reaches the override of a derived fixture; a call
// from the constructor would not.
class PageRelayTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(relay_.start(options())); }
  virtual WebRelay::Options options() {
    WebRelay::Options o;
    o.userAgent = kShellUserAgent;
    return o;
  }
  RelayResponse get(const std::string& target, std::vector<RelayHeader> headers = {}) {
    return relaySync(relay_, RelayRequest{"GET", relayUri(target), std::move(headers), ""});
  }
  WebRelay relay_;
};

TEST_F(PageRelayTest, RelaysAPostWithItsBodyAndOnlyTheAllowedHeaders) {
  TestServer server([](const TestRequest&, TestConnection& c) {
    // Set-Cookie and Cache-Control are in the reply to show, in the exact header comparison at the
    // end, that they do not reach the page.
    c.respond(201, "Created", R"({"ok":true})",
              {{"Content-Type", "application/json"}, {"Set-Cookie", "a=b"}, {"Cache-Control", "max-age=9"},
               {"Content-Disposition", "inline"}, {"Accept-Ranges", "bytes"}, {"Content-Range", "bytes 0-10/11"}});
  });
  const RelayResponse answer = relaySync(
      relay_, RelayRequest{"POST", relayUri(server.url("/api?x=1&y=2")),
                           {{"Content-Type", "application/json"},
                            {"Cookie", "sid=secret"},
                            {"Origin", "ixo://app"},
                            {"Referer", "ixo://app/index.html"},
                            {"Sec-Fetch-Site", "same-origin"},
                            {"Sec-Fetch-Mode", "cors"},
                            {"Authorization", "Basic dTpw"},
                            {"X-User-Agent", "Panel/7"},
                            {"X-Requested-With", ""}},
                           R"({"user":"u"})"});
  // Stops the test here when nothing arrived, since the next line indexes the first request.
  ASSERT_EQ(server.requestCount(), 1u);
  const TestRequest seen = server.requests()[0];
  EXPECT_EQ(seen.method, "POST");
  EXPECT_EQ(seen.target, "/api?x=1&y=2");
  EXPECT_EQ(seen.body, R"({"user":"u"})");
  EXPECT_EQ(seen.header("Content-Type").value_or(""), "application/json");
  EXPECT_EQ(seen.header("Authorization").value_or(""), "Basic dTpw");
  // The page's X-User-Agent value replaces the User-Agent and also goes out under its own name.
  EXPECT_EQ(seen.header("User-Agent").value_or(""), "Panel/7");
  EXPECT_EQ(seen.header("X-User-Agent").value_or(""), "Panel/7");
  EXPECT_EQ(seen.header("X-Requested-With"), std::optional<std::string>("")) << "an empty value still goes out";
  // Lowercasing the raw request lets one search find a forbidden header in any spelling;
  // "sid=secret" also catches the cookie's value under another name.
  const std::string raw = asciiLower(seen.raw);
  for (const char* never : {"cookie:", "origin:", "referer:", "sec-fetch", "sid=secret"})
    EXPECT_EQ(raw.find(never), std::string::npos) << never << " reached the target:\n" << seen.raw;

  EXPECT_EQ(answer.status, 201);
  EXPECT_EQ(answer.reason, "Created");
  EXPECT_EQ(answer.body, R"({"ok":true})");
  // An exact comparison, so the order counts too. The server sent neither
  // Access-Control-Allow-Origin nor Content-Security-Policy: the relay adds both.
  EXPECT_EQ(answer.headers,
            "Content-Type: application/json\r\nAccess-Control-Allow-Origin: *\r\nContent-Security-Policy: sandbox\r\n"
            "Content-Range: bytes 0-10/11\r\nAccept-Ranges: bytes\r\nContent-Disposition: inline\r\n");
}

TEST_F(PageRelayTest, UsesTheShellUserAgentAndFillsTheMissingParts) {
  TestServer server([](const TestRequest&, TestConnection& c) {
    // The status line has no reason phrase and the reply no Content-Type; the relay supplies "OK"
    // and application/octet-stream.
    c.send("HTTP/1.1 200\r\nContent-Length: 3\r\nConnection: close\r\n\r\nabc");
  });
  const RelayResponse answer = get(server.url("/no-type"));
  EXPECT_EQ(server.requests().at(0).header("User-Agent").value_or(""), kShellUserAgent);
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.reason, "OK");
  EXPECT_EQ(answer.headers, "Content-Type: application/octet-stream\r\nAccess-Control-Allow-Origin: *\r\nContent-Security-Policy: sandbox\r\n");
  EXPECT_EQ(answer.body, "abc");
}

TEST_F(PageRelayTest, FollowsARedirectToAnotherServerAndDecodesGzip) {
  const std::string text(5000, 'z');
  // Declared before the redirecting server, whose handler needs this one's address; being
  // destroyed in reverse order, it also outlives that handler.
  TestServer final([&](const TestRequest&, TestConnection& c) {
    c.respond(200, "OK", test::gzipCompress(text), {{"Content-Type", "text/plain"}, {"Content-Encoding", "gzip"}});
  });
  TestServer first([&](const TestRequest&, TestConnection& c) {
    c.respond(301, "Moved Permanently", "", {{"Location", final.url("/moved")}});
  });
  const RelayResponse answer = get(first.url("/old"));
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body, text);
  // Content-Encoding must not be passed on: the body is already unpacked, and the page would try
  // to decode it a second time.
  EXPECT_EQ(answer.headers, "Content-Type: text/plain\r\nAccess-Control-Allow-Origin: *\r\nContent-Security-Policy: sandbox\r\n");
  EXPECT_EQ(final.requests().at(0).target, "/moved");
}

// A 303 tells the client to fetch the new address with GET, so the form data must stay with the
// login server.
TEST_F(PageRelayTest, APostRedirectedBy303BecomesAGetWithoutBody) {
  TestServer final([](const TestRequest&, TestConnection& c) { c.respond(200, "OK", "welcome"); });
  TestServer login([&](const TestRequest&, TestConnection& c) {
    c.respond(303, "See Other", "", {{"Location", final.url("/home")}});
  });
  const RelayResponse answer = relaySync(
      relay_, RelayRequest{"POST", relayUri(login.url("/login")), {}, "user=u"});
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body, "welcome");
  ASSERT_EQ(final.requestCount(), 1u);
  EXPECT_EQ(final.requests()[0].method, "GET");
  EXPECT_EQ(final.requests()[0].body, "");
  // The page gave no Content-Type: the body goes out without one.
  EXPECT_EQ(login.requests().at(0).body, "user=u");
  EXPECT_FALSE(login.requests().at(0).header("Content-Type").has_value()) << login.requests().at(0).raw;
}

TEST_F(PageRelayTest, SpacesAndNonAsciiBytesInTheTargetGoOutEscaped) {
  TestServer server([](const TestRequest&, TestConnection& c) { c.respond(200, "OK", "list"); });
  // C3 AE is the UTF-8 form of an i with circumflex. The hex escape ends there because "n" is not
  // a hex digit; a letter from a to f would be read as part of it.
  const RelayResponse answer = get(server.url("/Mes listes/cha\xC3\xAEne.m3u?q=a b"));
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body, "list");
  ASSERT_EQ(server.requestCount(), 1u);
  // Spaces become %20 in the query as well, not a plus sign.
  EXPECT_EQ(server.requests()[0].target, "/Mes%20listes/cha%C3%AEne.m3u?q=a%20b");
}

// An error status is still a complete answer from the target. The relay's own 502 and 504 are for
// requests that got no answer.
TEST_F(PageRelayTest, PassesUpstreamErrorsOnAsTheyAre) {
  TestServer server([](const TestRequest&, TestConnection& c) {
    c.respond(404, "Not Found", "no such panel", {{"Content-Type", "text/html"}});
  });
  const RelayResponse answer = get(server.url("/x"));
  EXPECT_EQ(answer.status, 404);
  EXPECT_EQ(answer.reason, "Not Found");
  EXPECT_EQ(answer.body, "no such panel");
}

TEST_F(PageRelayTest, RefusesOtherProtocolsAtOnce) {
  for (const char* uri : {"ixo://app/__proxy?url=ftp%3A%2F%2Fh%2Ff", "ixo://app/__proxy?url=HTTP%3A%2F%2Fh%2F",
                          "ixo://app/__proxy"}) {
    bool called = false;
    // The refusal has to come as the return value, with the callback left uncalled; otherwise the
    // page would be answered twice. The third address has no url parameter, so its target is empty
    // and is refused like a wrong scheme.
    const std::optional<RelayResponse> now =
        relay_.handleRequest(RelayRequest{"GET", uri, {}, ""}, [&](RelayResponse) { called = true; });
    ASSERT_TRUE(now.has_value()) << uri;
    EXPECT_EQ(now->status, 400);
    EXPECT_EQ(now->reason, "Bad Request");
    EXPECT_EQ(now->body, "Protocole refuse");
    EXPECT_EQ(now->headers, "Content-Type: text/plain; charset=utf-8");
    EXPECT_FALSE(called);
  }
  // The scheme is accepted here but the host is empty, which gives a different text. This answer
  // carries the two headers the relay adds, unlike the refusals above.
  const RelayResponse unreadable = get("http://:80/x");
  EXPECT_EQ(unreadable.status, 400);
  EXPECT_EQ(unreadable.body, "Adresse illisible");
  EXPECT_EQ(unreadable.headers, "Content-Type: text/plain; charset=utf-8\r\nAccess-Control-Allow-Origin: *\r\nContent-Security-Policy: sandbox\r\n");
}

TEST_F(PageRelayTest, UnreachableTargetGives502WithTheErrorNumber) {
  std::string address;
  {
    // The server lives only for this block, so the address it leaves behind has nobody listening
    // on its port.
    TestServer gone;
    address = gone.url("/panel?user=me&pass=secret");
  }
  // Capturing starts before the request so that the failure line is caught.
  test::LogCapture log;
  const RelayResponse answer = get(address);
  EXPECT_EQ(answer.status, 502);
  EXPECT_EQ(answer.reason, "Bad Gateway");
  EXPECT_EQ(answer.body, "Relais : echec reseau (WinHTTP 12029)");
  EXPECT_EQ(answer.headers, "Content-Type: text/plain; charset=utf-8\r\nAccess-Control-Allow-Origin: *\r\nContent-Security-Policy: sandbox\r\n");
  const std::string text = log.contents();
  // The log line names the scheme and host of the target, while the password in the query must not
  // appear anywhere in it.
  EXPECT_NE(text.find("relais : echec 12029 vers http://127.0.0.1:"), std::string::npos) << text;
  EXPECT_EQ(text.find("secret"), std::string::npos) << text;
}

class ShortTimeoutRelayTest : public PageRelayTest {
 protected:
  // Starts from the base options to keep the user agent and shortens only the wait for an answer.
  // At 300 ms it expires long before the server's 10 s stall ends.
  WebRelay::Options options() override {
    WebRelay::Options o = PageRelayTest::options();
    o.timeouts.receiveMs = 300;
    return o;
  }
};

TEST_F(ShortTimeoutRelayTest, SilentServerGives504WithTheTimeoutNumber) {
  TestServer server([](const TestRequest&, TestConnection& c) { c.stall(10000); });
  const RelayResponse answer = get(server.url("/slow"));
  EXPECT_EQ(answer.status, 504);
  EXPECT_EQ(answer.reason, "Gateway Timeout");
  EXPECT_EQ(answer.body, "Relais : echec reseau (WinHTTP 12002)");
}

TEST(PageRelayPool, AFullHostQueueAnswers503ForThatHostOnlyAndStopEndsTheRunningJob) {
  WebRelay relay_;
  WebRelay::Options options;
  options.userAgent = kShellUserAgent;
  // Two jobs may run in all, but one host gets one running and one waiting. The first request to
  // the slow host runs, the second waits and the third is refused, while the other running place
  // stays free for another host.
  options.limits.maxRunning = 2;
  options.limits.perKeyRunning = 1;
  options.limits.perKeyQueued = 1;
  ASSERT_TRUE(relay_.start(options));
  TestServer server([](const TestRequest&, TestConnection& c) { c.stall(20000); });
  TestServer other([](const TestRequest&, TestConnection& c) { c.respond(200, "OK", "autre"); });
  std::promise<RelayResponse> running, queued;
  const auto target = relayUri(server.url("/slow"));
  // The host's one worker is busy and one job waits: its third request finds no room.
  ASSERT_FALSE(relay_.handleRequest({"GET", target, {}, ""}, [&](RelayResponse r) { running.set_value(r); }));
  // Until the server has seen the first request, that job may still hold the host's only waiting
  // place, and the second request would be refused in its stead.
  ASSERT_TRUE(test::waitUntil([&] { return server.requestCount() != 0; }));
  ASSERT_FALSE(relay_.handleRequest({"GET", target, {}, ""}, [&](RelayResponse r) { queued.set_value(r); }));
  const std::optional<RelayResponse> full = relay_.handleRequest({"GET", target, {}, ""}, [](RelayResponse) {});
  ASSERT_TRUE(full.has_value());
  EXPECT_EQ(full->status, 503);
  EXPECT_EQ(full->reason, "Service Unavailable");
  EXPECT_EQ(full->body, "Relais sature");
  // Another host still has its own room and a worker.
  const RelayResponse elsewhere = relaySync(relay_, {"GET", relayUri(other.url("/")), {}, ""});
  EXPECT_EQ(elsewhere.status, 200);
  EXPECT_EQ(elsewhere.body, "autre");

  // Stopping must break off the request in progress instead of sitting out the server's 20 s
  // stall; its callback still receives an answer, a 502 with its own error number.
  relay_.stop();
  const RelayResponse cancelled = running.get_future().get();
  EXPECT_EQ(cancelled.status, 502);
  EXPECT_EQ(cancelled.body, "Relais : echec reseau (WinHTTP 12017)");
  // A stopped relay turns a new request away at once, so no caller is left waiting for a callback.
  const auto after = relay_.handleRequest({"GET", target, {}, ""}, [](RelayResponse) {});
  ASSERT_TRUE(after.has_value());
  EXPECT_EQ(after->status, 503);
}

// Channel logos from a dead host must not hold up the panel's API calls to another host.
TEST(PageRelayPool, AHostThatNeverAnswersDelaysOnlyItsOwnRequests) {
  WebRelay relay;
  WebRelay::Options options;
  options.userAgent = kShellUserAgent;
  ASSERT_TRUE(relay.start(options));
  TestServer dead([](const TestRequest&, TestConnection& c) { c.stall(60000); });
  TestServer api([](const TestRequest&, TestConnection& c) { c.respond(200, "OK", "[]"); });
  // Atomic because the callbacks may run on the relay's threads while the test reads the count.
  std::atomic<int> deadAnswered{0};
  // Each of the 64 requests must be accepted, so the default limits need room for those that
  // cannot run yet.
  for (int i = 0; i < 64; ++i)
    ASSERT_FALSE(relay.handleRequest({"GET", relayUri(dead.url("/logo" + std::to_string(i) + ".png")), {}, ""},
                                     [&](RelayResponse) { ++deadAnswered; }));
  // Waits up to 10 s, 1000 rounds of 10 ms, until the dead host holds as many requests as one host
  // may run. Only then does the API request meet a host that has used up its share.
  for (int i = 0; i < 1000 && dead.requestCount() < options.limits.perKeyRunning; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));

  std::promise<RelayResponse> answer;
  ASSERT_FALSE(relay.handleRequest({"GET", relayUri(api.url("/player_api.php")), {}, ""},
                                   [&](RelayResponse r) { answer.set_value(std::move(r)); }));
  std::future<RelayResponse> future = answer.get_future();
  // The dead host stalls for 60 s: an answer within 30 s came while its requests still hung.
  ASSERT_EQ(future.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  const RelayResponse api_answer = future.get();
  EXPECT_EQ(api_answer.status, 200);
  EXPECT_EQ(api_answer.body, "[]");
  // No logo request may have ended by now; otherwise the API answer could have come through a
  // place that one of them had freed.
  EXPECT_EQ(deadAnswered.load(), 0);
  EXPECT_EQ(dead.requestCount(), options.limits.perKeyRunning);  // the rest wait their turn
  relay.stop();
  // The count is read right after stop, so stop has to deliver the cancelled answers before it
  // returns.
  EXPECT_EQ(deadAnswered.load(), static_cast<int>(options.limits.perKeyRunning));  // cancelled; the queued are dropped
}

}  // namespace
}  // namespace ixo
