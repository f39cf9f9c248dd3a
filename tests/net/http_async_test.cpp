// The HTTP backend's asynchronous calls (HttpSession::start) against real loopback servers.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>

#include "net/http.h"
#include "net/loopback.h"
#include "support/test_server.h"
#include "support/wait.h"

namespace ixo::net {
namespace {

using test::TestConnection;
using test::TestRequest;
using test::TestServer;

// The tests choose receiveMs by what they want to see first: 300 to reach the timeout soon, 60000
// so that a cancel comes long before it.
HttpSessionConfig config(bool decompress, int receiveMs) {
  HttpSessionConfig c;
  c.userAgent = "DORAZodezi/1.0 (Windows)";
  c.timeouts = {0, 5000, 5000, receiveMs};
  c.decompress = decompress;
  return c;
}

// The parsed address is dereferenced unchecked, so url must be a valid http address.
HttpRequest get(const std::string& url) {
  HttpRequest r;
  r.url = *parseHttpUrl(url);
  r.redirects = RedirectPolicy::Always;
  return r;
}

// Starts a call whose answer lands in the returned future.
std::future<HttpAnswer> startCall(HttpSession& session, const HttpRequest& request,
                                  std::shared_ptr<HttpCall>* call = nullptr) {
  // A promise can only be moved; sharing it keeps the handler copyable and the promise alive after
  // this function returns. A handler called twice would throw at its second set_value, so these
  // tests also notice a double answer.
  auto promise = std::make_shared<std::promise<HttpAnswer>>();
  std::future<HttpAnswer> future = promise->get_future();
  std::shared_ptr<HttpCall> started = session.start(request, [promise](HttpAnswer a) { promise->set_value(std::move(a)); });
  EXPECT_TRUE(started != nullptr);
  if (call) *call = started;
  return future;
}

// get() moves the answer out of the future, so a future can be passed here once.
HttpAnswer wait(std::future<HttpAnswer>& future) {
  EXPECT_EQ(future.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  return future.get();
}

// Decoding gzip on this path is the page relay's own test (Wine's WinHTTP cannot decode).
TEST(HttpAsync, WholeAnswerAfterRedirectWithTheFinalHeadersAndBody) {
  const std::string text = test::patternBytes(0, 3 << 20);  // several reads
  // The server appends the request body to its text: the "!" at the end of the answer proves that
  // the POST body was sent again after the redirect.
  TestServer final([&](const TestRequest& r, TestConnection& c) {
    c.respond(201, "Created", text + r.body, {{"Content-Type", "text/plain"}, {"X-Twice", "one"}, {"X-Twice", "two"}});
  });
  // A 307 obliges the client to repeat the same method and body. This server is declared after the
  // final one because its handler needs that one's address.
  TestServer first([&](const TestRequest&, TestConnection& c) {
    c.respond(307, "Temporary Redirect", "", {{"Location", final.url("/moved")}});
  });
  auto session = openHttpSession(config(false, 5000));
  HttpRequest post = get(first.url("/old"));
  post.method = "POST";
  post.body = "!";
  post.headers = "Content-Type: text/plain\r\nX-Page: 1\r\n";
  auto future = startCall(*session, post);
  const HttpAnswer answer = wait(future);
  EXPECT_EQ(answer.error, httperr::kNone);
  EXPECT_EQ(answer.status, 201);
  EXPECT_EQ(answer.reason, "Created");
  // Compared inside EXPECT_TRUE so that a failure prints the size, not 3 MiB of text.
  EXPECT_TRUE(answer.body == text + "!") << answer.body.size();
  EXPECT_EQ(answer.header("content-type").value_or(""), "text/plain");
  EXPECT_EQ(answer.header("X-Twice").value_or(""), "one") << "the first of two";
  EXPECT_FALSE(answer.header("Location").has_value()) << "only the final answer's headers";
  ASSERT_EQ(final.requestCount(), 1u);
  EXPECT_EQ(final.requests()[0].header("X-Page").value_or(""), "1");
  EXPECT_EQ(final.requests()[0].method, "POST");
}

TEST(HttpAsync, FailuresCarryWinHttpNumbersAndABrokenBodyKeepsWhatCameBeforeIt) {
  // The temporary listener closes at the end of the next statement, which leaves a port number
  // with nobody listening on it.
  std::uint16_t closedPort;
  { closedPort = listenLoopback()->port(); }
  TestServer silent([](const TestRequest&, TestConnection& c) { c.stall(60000); });
  TestServer resetting([](const TestRequest&, TestConnection& c) {
    c.send("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\npartial");
    c.stall(100);  // let the client read what was sent: a reset discards unread data
    c.reset();
  });
  // The 300 ms limit sits between the two servers' delays: the reset comes after 100 ms, before
  // the limit, while the silent server stalls for 60 s and runs into it.
  auto session = openHttpSession(config(false, 300));
  // All three at once, on the one loop.
  auto refused = startCall(*session, get("http://127.0.0.1:" + std::to_string(closedPort) + "/"));
  auto stalled = startCall(*session, get(silent.url("/")));
  auto cut = startCall(*session, get(resetting.url("/")));
  EXPECT_EQ(wait(refused).error, httperr::kCannotConnect);
  EXPECT_EQ(wait(stalled).error, httperr::kTimeout);
  const HttpAnswer broken = wait(cut);
  // The head had arrived, so the call itself counts as answered. The failure goes to bodyError,
  // beside the 7 of 100000 bytes received.
  EXPECT_EQ(broken.error, httperr::kNone);
  EXPECT_EQ(broken.status, 200);
  EXPECT_EQ(broken.body, "partial");
  EXPECT_EQ(broken.bodyError, httperr::kConnectionError);
}

TEST(HttpAsync, CancelAndTheSessionsEndHandEveryCallOverOnceAsCancelled) {
  TestServer silent([](const TestRequest&, TestConnection& c) { c.stall(60000); });
  TestServer fast([](const TestRequest&, TestConnection& c) { c.respond(200, "OK", "fast"); });
  auto session = openHttpSession(config(false, 60000));
  std::shared_ptr<HttpCall> first;
  auto cancelled = startCall(*session, get(silent.url("/a")), &first);
  auto left = startCall(*session, get(silent.url("/b")));
  // Both requests must have reached the server, so that the cancel meets calls in flight and not
  // calls still connecting.
  ASSERT_TRUE(test::waitUntil([&] { return silent.requestCount() == 2; }));
  first->cancel();
  // A repeated cancel must not hand over a second answer.
  first->cancel();
  EXPECT_EQ(wait(cancelled).error, httperr::kOperationCancelled);
  EXPECT_EQ(left.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout) << "the other call goes on";

  // A handler may start the next call on the same session.
  auto chained = std::make_shared<std::promise<HttpAnswer>>();
  auto chainedAnswer = chained->get_future();
  // The handler holds a plain reference to the session, which is valid because the chained answer
  // is awaited before session.reset().
  HttpSession& s = *session;
  const HttpRequest next = get(fast.url("/next"));
  ASSERT_TRUE(session->start(get(fast.url("/first")), [&s, next, chained](HttpAnswer) {
    // If the session refuses the call, an empty answer is set instead, so the test fails on the
    // body and does not wait for an answer that cannot come.
    if (!s.start(next, [chained](HttpAnswer a) { chained->set_value(std::move(a)); })) chained->set_value({});
  }));
  EXPECT_EQ(wait(chainedAnswer).body, "fast");

  session.reset();  // the call still in flight is handed over, cancelled, before this returns
  // A wait of 0 ms only polls: the answer must be there already, not arrive soon after.
  EXPECT_EQ(left.wait_for(std::chrono::milliseconds(0)), std::future_status::ready);
  EXPECT_EQ(left.get().error, httperr::kOperationCancelled);
  first->cancel();  // the call may outlive its session: nothing happens
}

}  // namespace
}  // namespace ixo::net
