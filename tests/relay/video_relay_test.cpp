/*
 * Drives a running VideoRelay over real loopback sockets, with small test servers in the role of
 * the provider. A test wraps a provider address, sends a raw HTTP request to the address it got
 * back, then checks three sides: the bytes the player receives, the request the provider saw, and
 * the status kept for that address. Replies are often compared as whole text, so header order and
 * wording count. The remaining tests cover what happens before the relay starts, when it forgets
 * old addresses and after it stops.
 */
#include "relay/video_relay.h"

#include <gtest/gtest.h>

#include "common/shell_constants.h"
#include "common/text.h"
#include "relay_test_support.h"
#include "support/test_server.h"

namespace ixo {
namespace {

using test::rawExchange;
using test::splitReply;
using test::TestConnection;
using test::TestRequest;
using test::TestServer;

constexpr const char* k404 = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

// The address must contain "/r/": without it, find gives npos and substr throws. An unwrapped
// address therefore ends the test with an exception.
std::string pathOf(const std::string& loopback) { return loopback.substr(loopback.find("/r/")); }

// Each line in extra must end with its own CRLF, because the blank line that closes the request
// follows directly.
std::string get(const VideoRelay& relay, const std::string& loopback, const std::string& extra = "") {
  return rawExchange(relay.port(), "GET " + pathOf(loopback) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra + "\r\n");
}

class VideoRelayTest : public ::testing::Test {
 protected:
  // A fatal failure in SetUp makes gtest skip the test body, so no test goes on with a relay that
  // has no port.
  void SetUp() override { ASSERT_TRUE(relay_.start(kShellUserAgent)); }
  VideoRelay relay_;
};

TEST(VideoRelayOff, LeavesAddressesAlone) {
  VideoRelay relay;
  EXPECT_EQ(relay.port(), 0);
  EXPECT_EQ(relay.wrapUrl("http://h/movie/1/film.mkv"), "http://h/movie/1/film.mkv");
  EXPECT_EQ(relay.relayStatus("http://127.0.0.1:1/r/1/film.mkv"), 0);
}

// Ids count up from 1 and the same address wrapped twice gets two. The name is the last path
// segment without query or fragment, or "flux" when that is empty. Replacement goes byte by byte:
// the percent sign and both brackets of "Mon%20film(1).mp4" become underscores, and each accented
// letter, two bytes in UTF-8, becomes two.
TEST_F(VideoRelayTest, WrapsEachAddressUnderANewIdWithACleanName) {
  const std::string base = "http://127.0.0.1:" + std::to_string(relay_.port());
  EXPECT_EQ(relay_.wrapUrl("http://p.example/movie/123/film.mkv?x=1"), base + "/r/1/film.mkv");
  EXPECT_EQ(relay_.wrapUrl("http://p.example/movie/123/film.mkv?x=1"), base + "/r/2/film.mkv");
  EXPECT_EQ(relay_.wrapUrl("http://p.example/live/"), base + "/r/3/flux");
  EXPECT_EQ(relay_.wrapUrl("https://p.example/v/Mon%20film(1).mp4#t=3"), base + "/r/4/Mon_20film_1_.mp4");
  EXPECT_EQ(relay_.wrapUrl("http://p.example/\xC3\xA9t\xC3\xA9.ts"), base + "/r/5/__t__.ts");
}

TEST_F(VideoRelayTest, ForwardsTheRangeAndPassesThePartialAnswerBack) {
  const std::string data = test::patternBytes(0, 5000);
  // The handler holds data by reference, so data is declared first and outlives the server.
  TestServer server([&](const TestRequest& r, TestConnection& c) { test::serveBytes(r, c, data, "video/mp4"); });
  const std::string loopback = relay_.wrapUrl(server.url("/v/film.mp4?token=abc"));

  // From byte 1000 of 5000, 4000 bytes remain, the last at offset 4999. Icy-MetaData is sent to
  // show that the relay does not pass on a header just because the player sent it.
  const test::RawReply reply = splitReply(get(relay_, loopback, "Range: bytes=1000-\r\nIcy-MetaData: 1\r\n"));
  EXPECT_EQ(reply.head,
            "HTTP/1.1 206 Partial Content\r\nContent-Type: video/mp4\r\nContent-Length: 4000\r\n"
            "Content-Range: bytes 1000-4999/5000\r\nAccept-Ranges: bytes\r\nConnection: close\r\n\r\n");
  // Comparing inside EXPECT_TRUE keeps 4000 raw bytes out of the failure message.
  EXPECT_TRUE(reply.body == data.substr(1000)) << "body differs, " << reply.body.size() << " bytes";
  const TestRequest seen = server.requests().at(0);
  EXPECT_EQ(seen.target, "/v/film.mp4?token=abc");
  EXPECT_EQ(seen.header("Range").value_or(""), "bytes=1000-");
  EXPECT_EQ(seen.header("User-Agent").value_or(""), kShellUserAgent);
  EXPECT_FALSE(seen.header("Icy-MetaData").has_value());
  EXPECT_EQ(relay_.relayStatus(loopback), 206);

  // The name in capitals and the spaces after the colon do not matter.
  splitReply(get(relay_, loopback, "RANGE:   bytes=0-\r\n"));
  EXPECT_EQ(server.requests().at(1).header("Range").value_or(""), "bytes=0-");
  // The raw text shows that the relay writes the header in its own spelling and does not copy the
  // player's line.
  EXPECT_NE(server.requests().at(1).raw.find("\r\nRange: bytes=0-\r\n"), std::string::npos);
}

// The relay follows the 302 itself, so the player sees only the final 200. The handler reads
// target's address when the request comes in, which is why target is declared before first.
TEST_F(VideoRelayTest, FollowsRedirectsAndAnswersHeadWithoutBody) {
  TestServer target([](const TestRequest& r, TestConnection& c) { test::servePattern(r, c, 3000); });
  TestServer first([&](const TestRequest&, TestConnection& c) {
    c.respond(302, "Found", "", {{"Location", target.url("/real.ts")}});
  });
  const std::string loopback = relay_.wrapUrl(first.url("/start.ts"));
  const test::RawReply got = splitReply(get(relay_, loopback));
  EXPECT_EQ(got.head.substr(0, 17), "HTTP/1.1 200 OK\r\n");
  EXPECT_EQ(got.body, test::patternBytes(0, 3000));

  const std::string head = rawExchange(relay_.port(), "HEAD " + pathOf(loopback) + " HTTP/1.1\r\n\r\n");
  // The length of 3000 is announced but no byte follows the blank line; the whole reply is
  // compared to prove it.
  EXPECT_EQ(head,
            "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: 3000\r\n"
            "Accept-Ranges: bytes\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(target.requests().back().method, "HEAD");
}

TEST_F(VideoRelayTest, RefusesWhatIsNotAKnownGetOrHead) {
  TestServer server([](const TestRequest& r, TestConnection& c) { test::servePattern(r, c, 10); });
  const std::string loopback = relay_.wrapUrl(server.url("/a.ts"));
  const std::string path = pathOf(loopback);
  EXPECT_EQ(rawExchange(relay_.port(), "POST " + path + " HTTP/1.1\r\nContent-Length: 0\r\n\r\n"), k404);
  EXPECT_EQ(rawExchange(relay_.port(), "get " + path + " HTTP/1.1\r\n\r\n"), k404);
  EXPECT_EQ(rawExchange(relay_.port(), "GET /r/999/a.ts HTTP/1.1\r\n\r\n"), k404);
  EXPECT_EQ(rawExchange(relay_.port(), "GET /x/1/a.ts HTTP/1.1\r\n\r\n"), k404);
  EXPECT_EQ(rawExchange(relay_.port(), "GET /r/-1/a.ts HTTP/1.1\r\n\r\n"), k404);
  // 4294967297 is 2^32 + 1. Cut to 32 bits it would be 1, the id just handed out, so the 404 shows
  // that the number is not wrapped round.
  EXPECT_EQ(rawExchange(relay_.port(), "GET /r/4294967297/a.ts HTTP/1.1\r\n\r\n"), k404);
  // With no space in the request line there is no method and target to tell apart, which gives 400
  // and not 404.
  EXPECT_EQ(rawExchange(relay_.port(), "GET/r/1\r\n\r\n"),
            "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  // Each refusal above was answered by the relay alone; the provider saw no connection turned into
  // a request.
  EXPECT_EQ(server.requestCount(), 0u);
  EXPECT_EQ(relay_.relayStatus(loopback), 0) << "an id that made no request";
  EXPECT_EQ(relay_.relayStatus("http://127.0.0.1/x/1"), 0);
}

// The relay remembers 64 addresses. Index 0 holds id 1 and is forgotten once id 65 is made, while
// indexes 1 and 64 (ids 2 and 65) still play. One more address then pushes out id 2, whose status
// drops from 200 to 0.
TEST_F(VideoRelayTest, TheSixtyFifthAddressPushesTheFirstOut) {
  TestServer server([](const TestRequest& r, TestConnection& c) { test::servePattern(r, c, 10); });
  std::vector<std::string> loopbacks;
  for (int i = 0; i < 65; ++i) loopbacks.push_back(relay_.wrapUrl(server.url("/v" + std::to_string(i) + ".ts")));
  EXPECT_EQ(get(relay_, loopbacks[0]), k404);
  for (int i : {1, 64}) {
    EXPECT_EQ(splitReply(get(relay_, loopbacks[i])).body, test::patternBytes(0, 10));
    EXPECT_EQ(relay_.relayStatus(loopbacks[i]), 200);
  }
  EXPECT_EQ(server.requests().back().target, "/v64.ts");
  relay_.wrapUrl(server.url("/pushes-out-2.ts"));
  EXPECT_EQ(relay_.relayStatus(loopbacks[1]), 0) << "the status leaves with its address";
}

TEST_F(VideoRelayTest, RecordsProviderErrorsNetworkFailuresAndEmptyAnswers) {
  TestServer forbidden([](const TestRequest&, TestConnection& c) {
    c.respond(403, "Forbidden", "no account", {{"Content-Type", "text/plain"}});
  });
  TestServer empty([](const TestRequest&, TestConnection& c) { c.respond(200, "OK", ""); });
  std::string goneAddress;
  {
    // The server lives only in this block, so afterwards its address is well formed but nothing
    // listens there.
    TestServer gone;
    goneAddress = gone.url("/live/user/secret/1.ts");
  }
  test::LogCapture log;

  const std::string denied = relay_.wrapUrl(forbidden.url("/live/user/secret/1.ts"));
  EXPECT_EQ(get(relay_, denied),
            "HTTP/1.1 403 Forbidden\r\nContent-Type: text/plain\r\nContent-Length: 10\r\nConnection: close\r\n\r\n"
            "no account");
  EXPECT_EQ(relay_.relayStatus(denied), 403);
  // The same "/r/<id>" in an address the relay did not make is not its stream.
  const std::string sameId = denied.substr(denied.find("/r/"));
  for (const std::string& other : {"https://cdn.example" + sameId, "http://127.0.0.1:1" + sameId,
                                   "http://127.0.0.1:" + std::to_string(relay_.port()) + "/x" + sameId})
    EXPECT_EQ(relay_.relayStatus(other), 0) << other;

  const std::string unreachable = relay_.wrapUrl(goneAddress);
  EXPECT_EQ(get(relay_, unreachable), "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  // Negative values mark failures without a usable HTTP status: -1 when the provider could not be
  // reached, -2 below when it answered 200 with no bytes.
  EXPECT_EQ(relay_.relayStatus(unreachable), -1);

  const std::string nothing = relay_.wrapUrl(empty.url("/empty.ts"));
  EXPECT_EQ(splitReply(get(relay_, nothing)).body, "");
  EXPECT_EQ(relay_.relayStatus(nothing), -2);

  const std::string text = log.contents();
  EXPECT_NE(text.find("relais video : le fournisseur repond 403 (http://127.0.0.1:"), std::string::npos) << text;
  EXPECT_NE(text.find("relais video : echec reseau 12029 vers http://127.0.0.1:"), std::string::npos) << text;
  // Both failing addresses have "secret" in their path, so this proves that the logged address is
  // cut before the path.
  EXPECT_EQ(text.find("secret"), std::string::npos) << text;
}

TEST_F(VideoRelayTest, StopEndsTheRelayAndAddressesAreNoLongerWrapped) {
  // The port is kept before stop, since port() gives 0 afterwards. The empty reply below means
  // that nothing answers there any more.
  const std::uint16_t port = relay_.port();
  relay_.stop();
  EXPECT_EQ(relay_.port(), 0);
  EXPECT_EQ(relay_.wrapUrl("http://h/a.ts"), "http://h/a.ts");
  EXPECT_EQ(rawExchange(port, "GET /r/1/a.ts HTTP/1.1\r\n\r\n"), "");
}

}  // namespace
}  // namespace ixo
