/*
 * Puts the HTTP client and a loopback listener at opposite ends of real connections to check data
 * transfer, waking on close and failed sends. In the first test the server runs on its own thread,
 * because the client's send needs an answer before it can succeed. In the second the client
 * finishes before accept is called, so the listener's queue has to hold the connection until then.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "net/http.h"
#include "net/loopback.h"
#include "support/wait.h"

namespace ixo::net {
namespace {

TEST(Loopback, AcceptReceiveSendAndCloseWakesAccept) {
  auto listener = listenLoopback();
  ASSERT_TRUE(listener);
  ASSERT_NE(listener->port(), 0);

  std::thread server([&] {
    auto conn = listener->accept();
    ASSERT_TRUE(conn);
    std::string head;
    char buf[4096];
    // The request head can arrive in several pieces, so they are joined until the blank line. A
    // receive of zero or less leaves this thread's function only.
    while (head.find("\r\n\r\n") == std::string::npos) {
      const long n = conn->receive(buf, sizeof buf);
      ASSERT_GT(n, 0);
      head.append(buf, static_cast<std::size_t>(n));
    }
    const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nhello";
    EXPECT_TRUE(conn->sendAll(answer.data(), answer.size()));
    conn->shutdownBoth();
  });
  HttpSessionConfig config;
  auto ex = openHttpSession(config)->open({"GET", *parseHttpUrl("http://127.0.0.1:" + std::to_string(listener->port()) + "/"), "", "", RedirectPolicy::Never});
  ASSERT_TRUE(ex->send());
  char buf[16];
  EXPECT_EQ(ex->read(buf, sizeof buf).bytes, 5u);
  server.join();

  std::atomic<bool> woken{false};
  std::thread blocked([&] {
    EXPECT_EQ(listener->accept(), nullptr);
    woken = true;
  });
  // Gives the thread time to block in accept; if it gets there after the close, accept must
  // still return at once.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  listener->close();
  // Checked before the join, so the failure is recorded even if the thread never ends.
  EXPECT_TRUE(test::waitUntil([&] { return woken.load(); })) << "accept still blocked after close";
  blocked.join();
}

TEST(Loopback, SendToAClosedPeerFailsWithoutKillingTheProcess) {
  auto listener = listenLoopback();
  std::thread client([&] {
    HttpSessionConfig config;
    config.timeouts.receiveMs = 200;
    auto ex = openHttpSession(config)->open({"GET", *parseHttpUrl("http://127.0.0.1:" + std::to_string(listener->port()) + "/"), "", "", RedirectPolicy::Never});
    EXPECT_FALSE(ex->send());  // connects, gives up after 200 ms and closes
  });
  client.join();
  auto conn = listener->accept();
  ASSERT_TRUE(conn);
  std::string big(1 << 20, 'x');
  bool ok = true;
  // The first sends may succeed into system buffers after the peer has gone, so up to 20 MiB is
  // offered before a failure is required.
  for (int i = 0; i < 20 && ok; ++i) ok = conn->sendAll(big.data(), big.size());
  EXPECT_FALSE(ok);
}

}  // namespace
}  // namespace ixo::net
