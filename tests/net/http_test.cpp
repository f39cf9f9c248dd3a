// The HTTP backend against real loopback servers.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "net/http.h"
#include "net/loopback.h"
#include "support/test_server.h"
#include "support/wait.h"

namespace ixo::net {
namespace {

using test::TestConnection;
using test::TestRequest;
using test::TestServer;

// The defaults suit servers that answer promptly. Tests about timeouts or cancelling pass their
// own receiveMs, and the gzip test sets decompress.
HttpSessionConfig config(bool decompress = false, int receiveMs = 5000) {
  HttpSessionConfig c;
  c.userAgent = "DORAZodezi/1.0 (Windows)";
  c.timeouts = {0, 5000, 5000, receiveMs};
  c.decompress = decompress;
  return c;
}

HttpRequest get(const std::string& url, RedirectPolicy redirects = RedirectPolicy::Always) {
  HttpRequest r;
  r.url = *parseHttpUrl(url);
  r.redirects = redirects;
  return r;
}

// Reads until a read returns 0 bytes, which marks both a normal end and a failure; r.error tells
// them apart. What came before a failure is still returned, so a test can check the partial body
// and the error together.
std::string readAll(HttpExchange& ex, std::uint32_t* error = nullptr) {
  std::string body;
  char buf[7000];
  for (;;) {
    const ReadResult r = ex.read(buf, sizeof buf);
    if (r.bytes == 0) {
      if (error) *error = r.error;
      return body;
    }
    body.append(buf, r.bytes);
  }
}

// Uses the steady clock, so a change of the system time cannot disturb a measurement. Fractions of
// a millisecond are cut off.
auto elapsedMs(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count();
}

TEST(Http, SendsExactlyTheRequestItIsGiven) {
  TestServer server([](const TestRequest&, TestConnection& c) {
    c.respond(201, "Created", "ok", {{"Content-Type", "text/plain"}, {"X-Twice", "first"}, {"X-Twice", "second"}});
  });
  auto session = openHttpSession(config());
  HttpRequest req;
  req.method = "POST";
  // The address carries credentials and an escaped "&". The target must arrive with %26 untouched,
  // since decoding it would change how the query splits into parameters.
  req.url = *parseHttpUrl("http://user:pw@127.0.0.1:" + std::to_string(server.port()) + "/p?a=1&b=%26");
  req.headers = "Content-Type: application/json\r\nX-Custom: v\r\n";
  req.body = "{\"k\":1}";
  auto ex = session->open(req);
  ASSERT_TRUE(ex->send()) << ex->error();
  EXPECT_EQ(ex->status(), 201);
  EXPECT_EQ(ex->reason(), "Created");
  EXPECT_EQ(ex->header("content-type"), "text/plain");
  EXPECT_EQ(ex->header("X-Twice"), "first");
  EXPECT_FALSE(ex->header("Set-Cookie"));
  EXPECT_EQ(readAll(*ex), "ok");

  // at(0) throws if no request arrived, which fails the test instead of reading past the end.
  const auto sent = server.requests().at(0);
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(sent.target, "/p?a=1&b=%26");
  EXPECT_EQ(sent.body, "{\"k\":1}");
  EXPECT_EQ(sent.header("User-Agent"), "DORAZodezi/1.0 (Windows)");
  EXPECT_EQ(sent.header("Content-Type"), "application/json");
  EXPECT_EQ(sent.header("X-Custom"), "v");
  EXPECT_FALSE(sent.header("Authorization")) << "credentials in the address are never sent";
  // HTTP libraries often add headers like these three on their own; the caller did not ask for
  // them, so they must be absent.
  EXPECT_FALSE(sent.header("Accept"));
  EXPECT_FALSE(sent.header("Expect"));
  EXPECT_FALSE(sent.header("Accept-Encoding"));
}

TEST(Http, UserAgentHeaderReplacesTheSessionOne) {
  TestServer server([](const TestRequest&, TestConnection& c) { c.respond(200, "OK", ""); });
  auto session = openHttpSession(config());
  HttpRequest req = get(server.url("/"));
  // The session was opened with its own agent name; a User-Agent line in the request's headers
  // takes its place for this request.
  req.headers = "User-Agent: Lecteur/2\r\n";
  auto ex = session->open(req);
  ASSERT_TRUE(ex->send());
  EXPECT_EQ(server.requests().at(0).header("User-Agent"), "Lecteur/2");
}

TEST(Http, RedirectsFollowedOnlyWhenAsked) {
  TestServer target([](const TestRequest&, TestConnection& c) { c.respond(200, "OK", "final"); });
  // Declared after target, whose address the handler uses: the redirect crosses from one port to
  // another, so following it needs a second connection.
  TestServer server([&](const TestRequest&, TestConnection& c) {
    c.respond(301, "Moved Permanently", "moved", {{"Location", target.url("/dest")}});
  });
  auto session = openHttpSession(config());

  auto followed = session->open(get(server.url("/start")));
  ASSERT_TRUE(followed->send());
  EXPECT_EQ(followed->status(), 200);
  EXPECT_EQ(readAll(*followed), "final");

  // The default policy follows a redirect that stays on http (it refuses only https to http).
  HttpRequest byDefault;
  byDefault.url = *parseHttpUrl(server.url("/start"));
  auto followedByDefault = session->open(byDefault);
  ASSERT_TRUE(followedByDefault->send());
  EXPECT_EQ(followedByDefault->status(), 200);
  EXPECT_EQ(readAll(*followedByDefault), "final");

  // With Never, the 301 is itself the answer, and its Location and body stay readable.
  auto kept = session->open(get(server.url("/start"), RedirectPolicy::Never));
  ASSERT_TRUE(kept->send());
  EXPECT_EQ(kept->status(), 301);
  EXPECT_EQ(kept->header("Location"), target.url("/dest"));
  EXPECT_EQ(readAll(*kept), "moved");
}

TEST(Http, GzipDecodedOnlyWhenAsked) {
  const std::string text(5000, 'z');
  const std::string packed = test::gzipCompress(text);
  TestServer server([&](const TestRequest&, TestConnection& c) {
    c.respond(200, "OK", packed, {{"Content-Encoding", "gzip"}});
  });
  // The session is a temporary that ends with this statement, while the exchange is used
  // afterwards. This test, like several below, relies on an exchange that outlives its session
  // object.
  auto plain = openHttpSession(config(false))->open(get(server.url("/")));
  ASSERT_TRUE(plain->send());
  // The server sends gzip whether asked or not, so a session without decompress must pass the
  // packed bytes through unchanged.
  EXPECT_EQ(readAll(*plain), packed);

  auto decoded = openHttpSession(config(true))->open(get(server.url("/")));
  ASSERT_TRUE(decoded->send());
  EXPECT_EQ(readAll(*decoded), text);
  // Request 0 came from the plain session and request 1 from the decoding one, which has to
  // announce gzip.
  EXPECT_TRUE(server.requests().at(1).header("Accept-Encoding")->find("gzip") != std::string::npos);
}

TEST(Http, ChunkedBodyAndStatusLineWithoutReason) {
  TestServer server([](const TestRequest&, TestConnection& c) {
    // The status line stops after the code, and the body comes as chunks of 3 and 2 bytes closed
    // by a chunk of 0: "abc" and "de" must be joined without their framing.
    c.send("HTTP/1.1 200\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n");
  });
  auto ex = openHttpSession(config())->open(get(server.url("/")));
  ASSERT_TRUE(ex->send());
  EXPECT_EQ(ex->status(), 200);
  EXPECT_EQ(ex->reason(), "");
  EXPECT_EQ(readAll(*ex), "abcde");
}

TEST(Http, NetworkFailuresCarryWinHttpNumbers) {
  // Only the silent server needs the short receive limit; the others answer with their failure,
  // which the client waits for however busy the machine is.
  auto impatient = openHttpSession(config(false, 300));
  auto session = openHttpSession(config(false, 30000));

  // a port nobody listens on
  std::uint16_t closedPort;
  { closedPort = listenLoopback()->port(); }
  auto refused = session->open(get("http://127.0.0.1:" + std::to_string(closedPort) + "/"));
  EXPECT_FALSE(refused->send());
  EXPECT_EQ(refused->error(), httperr::kCannotConnect);

  // a server that accepts and never answers: the receive limit applies
  TestServer silent([](const TestRequest&, TestConnection& c) { c.stall(60000); });
  // The clock starts before the exchange is opened. The lower bound of 250 ms leaves some slack
  // under the 300 ms limit, yet still tells a timeout from a failure that came at once.
  auto start = std::chrono::steady_clock::now();
  auto stalled = impatient->open(get(silent.url("/")));
  EXPECT_FALSE(stalled->send());
  EXPECT_EQ(stalled->error(), httperr::kTimeout);
  EXPECT_GE(elapsedMs(start), 250);

  // a server that resets the connection mid-body, once the client has read what was sent (a
  // reset discards unread data)
  std::atomic<bool> partialRead{false};
  // The handler waits for partialRead, so the reset cannot overtake the 7 bytes of the body. The
  // flag is declared before the server because the handler refers to it.
  TestServer resetting([&](const TestRequest&, TestConnection& c) {
    c.send("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\npartial");
    test::waitUntil([&] { return partialRead.load(); });
    c.reset();
  });
  auto cut = session->open(get(resetting.url("/")));
  ASSERT_TRUE(cut->send());
  std::string partial;
  char buffer[64];
  // The size is tested before the next read. Once all 7 bytes are in, a further read would block,
  // since the server sends nothing and holds the reset until partialRead is set below.
  for (ReadResult r; partial.size() < 7 && (r = cut->read(buffer, sizeof buffer)).bytes > 0;)
    partial.append(buffer, r.bytes);
  partialRead = true;
  EXPECT_EQ(partial, "partial");
  std::uint32_t error = 0;
  // Nothing is left to deliver, so the first read here returns 0 bytes together with the error.
  EXPECT_EQ(readAll(*cut, &error), "");
  EXPECT_EQ(error, httperr::kConnectionError);

  // a server that closes without answering
  TestServer mute([](const TestRequest&, TestConnection& c) { c.reset(); });
  // The reset comes before any response head, so it is send() that fails, not a later read.
  auto nothing = session->open(get(mute.url("/")));
  EXPECT_FALSE(nothing->send());
#ifdef _WIN32
  // WinHTTP under Wine sometimes sees the reset as an empty answer (12152), a network failure all
  // the same for every caller (the page relay answers 502 for both).
  EXPECT_TRUE(nothing->error() == httperr::kConnectionError ||
              nothing->error() == httperr::kInvalidServerResponse)
      << nothing->error();
#else
  EXPECT_EQ(nothing->error(), httperr::kConnectionError);
#endif
}

// The head, a 100 KB chunk and a broken chunk header arrive together: the failure is seen in
// the same read from the network as the bytes before it, which must still reach the reader.
TEST(Http, BytesReceivedBeforeAFailureReachTheReaderFirst) {
  const std::string data = test::patternBytes(0, 100000);
  TestServer server([&](const TestRequest&, TestConnection& c) {
    // 186A0 is hexadecimal for 100000, the size of data, so the first chunk is complete and valid.
    // "zz" is not a hexadecimal size, and that is where the body breaks.
    c.send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n186A0\r\n" + data +
           "\r\nzz\r\n");
    // The connection stays open after the broken header, so the failure comes from the chunk
    // framing and not from a closed connection.
    c.stall(5000);
  });
  auto ex = openHttpSession(config())->open(get(server.url("/")));
  ASSERT_TRUE(ex->send()) << ex->error();
  std::uint32_t error = httperr::kNone;
  const std::string body = readAll(*ex, &error);
  // The size is compared first for a readable message; the contents are compared as a bool to keep
  // 100 KB out of the output.
  EXPECT_EQ(body.size(), data.size());
  EXPECT_TRUE(body == data);
#ifndef _WIN32
  EXPECT_NE(error, httperr::kNone);  // Wine's WinHTTP ends such a body without an error
#endif
}

TEST(Http, BodyEndingCleanlyBeforeItsLengthIsAnEndNotAnError) {
  TestServer server([](const TestRequest&, TestConnection& c) {
    // Announces 1000 bytes, sends 5 and ends the connection in the normal way. Unlike a reset,
    // this gives "short" with no error, so a caller that needs the full length has to compare it
    // with Content-Length.
    c.send("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\nConnection: close\r\n\r\nshort");
  });
  auto ex = openHttpSession(config())->open(get(server.url("/")));
  ASSERT_TRUE(ex->send()) << ex->error();
  std::uint32_t error = 1;
  EXPECT_EQ(readAll(*ex, &error), "short");
  EXPECT_EQ(error, httperr::kNone);
}

TEST(Http, UnknownHostIsNameNotResolved) {
  // A label longer than 63 bytes is refused by the resolver itself, so no query leaves the machine.
  auto ex = openHttpSession(config())->open(get("http://" + std::string(70, 'a') + ".test/"));
  EXPECT_FALSE(ex->send());
  EXPECT_EQ(ex->error(), httperr::kNameNotResolved);
}

TEST(Http, SlowBodyWithinTheLimitIsNotATimeout) {
  TestServer server([](const TestRequest&, TestConnection& c) {
    c.send("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\n");
    // Four pauses of 150 ms add up to 600 ms, more than the 400 ms limit, but no single pause
    // reaches it. The limit thus applies to each wait for data, not to the whole body.
    for (const char* piece : {"a", "b", "c", "d"}) {
      c.stall(150);
      c.send(piece);
    }
  });
  auto ex = openHttpSession(config(false, 400))->open(get(server.url("/")));
  ASSERT_TRUE(ex->send());
  std::uint32_t error = 1;
  EXPECT_EQ(readAll(*ex, &error), "abcd");
  EXPECT_EQ(error, httperr::kNone);
}

TEST(Http, CancelFromAnotherThreadUnblocksAtOnce) {
  TestServer server([](const TestRequest&, TestConnection& c) {
    // One byte of 1000 arrives and then nothing: send() succeeds, and the reader takes "x" and
    // blocks in its next read.
    c.send("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\nx");
    c.stall(60000);
  });
  auto session = openHttpSession(config(false, 60000));
  // The first round cancels a blocked read. The second swaps in a handler that never sends a head,
  // so the cancel meets a blocked send().
  for (bool duringSend : {false, true}) {
    if (duringSend) server.setHandler([](const TestRequest&, TestConnection& c) { c.stall(60000); });
    auto ex = session->open(get(server.url("/")));
    std::atomic<long long> cancelledAt{0};
    std::thread canceller([&] {
      // Gives the main thread time to block in send() or read() before the cancel.
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      // Stored before cancel() is called, so the time measured includes the cancel itself.
      cancelledAt = std::chrono::steady_clock::now().time_since_epoch().count();
      ex->cancel();
    });
    std::uint32_t error = 0;
    if (duringSend) {
      EXPECT_FALSE(ex->send());
      error = ex->error();
    } else {
      ASSERT_TRUE(ex->send());
      readAll(*ex, &error);
    }
    // Taken before the join, so that waiting for the thread to finish is not counted in the 100 ms
    // allowed.
    const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    canceller.join();
    EXPECT_EQ(error, httperr::kOperationCancelled);
    EXPECT_LT(std::chrono::nanoseconds(now - cancelledAt.load()), std::chrono::milliseconds(100));
  }
  // cancelled before it starts
  auto early = session->open(get(server.url("/")));
  // A cancel is remembered: a send() that starts after it fails with the same error as one that
  // was interrupted.
  early->cancel();
  EXPECT_FALSE(early->send());
  EXPECT_EQ(early->error(), httperr::kOperationCancelled);
}

TEST(Http, LargeBodyStreamsWithBoundedBuffering) {
  constexpr std::uint64_t kSize = 64ull << 20;  // the 1 GiB figure lives in the benchmark
  TestServer server([](const TestRequest& r, TestConnection& c) { test::servePattern(r, c, kSize); });
  auto ex = openHttpSession(config())->open(get(server.url("/big")));
  ASSERT_TRUE(ex->send());
  EXPECT_EQ(ex->header("Content-Length"), std::to_string(kSize));
  std::uint64_t total = 0;
  std::vector<char> buf(65536);
  bool same = true;
  for (;;) {
    const ReadResult r = ex->read(buf.data(), buf.size());
    if (r.bytes == 0) {
      EXPECT_EQ(r.error, httperr::kNone);
      break;
    }
    // Checks a sample, not the whole stream: the condition holds for a read that starts less than
    // its own length past a multiple of 8 MiB. With reads of 65536 bytes that means offsets 0,
    // 8388608 and so on, 8 checks in 64 MiB. The expected bytes are generated from the offset, so
    // lost or repeated data before a sample shows up too.
    if (total % (8 << 20) < r.bytes) same = same && std::string(buf.data(), r.bytes) == test::patternBytes(total, r.bytes);
    total += r.bytes;
  }
  EXPECT_EQ(total, kSize);
  EXPECT_TRUE(same);
}

TEST(Http, RangeAnswers) {
  const std::string data = test::patternBytes(0, 5000);
  TestServer server([&](const TestRequest& r, TestConnection& c) { test::serveBytes(r, c, data); });
  HttpRequest req = get(server.url("/f"));
  // A range with no end runs to the last byte: of 5000 bytes, 1000 to 4999 are sent, 4000 in all.
  req.headers = "Range: bytes=1000-\r\n";
  auto ex = openHttpSession(config())->open(req);
  ASSERT_TRUE(ex->send());
  EXPECT_EQ(ex->status(), 206);
  EXPECT_EQ(ex->header("Content-Range"), "bytes 1000-4999/5000");
  EXPECT_EQ(readAll(*ex), data.substr(1000));
}

TEST(Http, HeadHasNoBody) {
  TestServer server([](const TestRequest& r, TestConnection& c) { test::serveBytes(r, c, "0123456789"); });
  HttpRequest req = get(server.url("/f"));
  req.method = "HEAD";
  auto ex = openHttpSession(config())->open(req);
  ASSERT_TRUE(ex->send());
  // The length describes the body that a GET would bring. The reader must not wait for those 10
  // bytes, and its first read has to report the end.
  EXPECT_EQ(ex->header("Content-Length"), "10");
  EXPECT_EQ(readAll(*ex), "");
}

}  // namespace
}  // namespace ixo::net
