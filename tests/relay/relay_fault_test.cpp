// The relays under load and against misbehaving providers and clients: every answer is the
// specified one, nothing crashes, and threads and descriptors come back to where they were.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <semaphore>
#include <thread>

#include "common/shell_constants.h"
#include "dead_hosts.h"
#include "relay/video_relay.h"
#include "relay/web_relay.h"
#include "relay_test_support.h"
#include "support/test_server.h"
#include "support/wait.h"

namespace ixo {
namespace {

using test::rawExchange;
using test::splitReply;
using test::TestConnection;
using test::TestRequest;
using test::TestServer;

constexpr std::uint64_t kSmall = 128 * 1024;  // two body chunks of the relay
const std::string kJson = [] {
  std::string body = "{\"items\":[";
  while (body.size() < 1000) body += "{\"id\":1,\"name\":\"chaine\"},";
  body.back() = ']';
  return body + "}";
}();

// One provider for every misbehaviour, chosen by the path.
void misbehave(const TestRequest& r, TestConnection& c) {
  if (r.target == "/ok") return test::servePattern(r, c, kSmall);
  if (r.target == "/big") return test::servePattern(r, c, 1ull << 30);
  if (r.target == "/json") return c.respond(200, "OK", kJson, {{"Content-Type", "application/json"}});
  if (r.target == "/empty") return c.respond(200, "OK", "");
  if (r.target == "/e404") return c.respond(404, "Not Found", "gone");
  if (r.target == "/e503") return c.respond(503, "Service Unavailable", "busy");
  if (r.target == "/stall") {
    c.stall(20000);
    return;
  }
  if (r.target == "/reset") {
    c.send("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n");
    c.send(test::patternBytes(0, 1000));
    c.stall(300);  // the relay has read the head and the first bytes
    return c.reset();
  }
  c.respond(500, "Internal Server Error", "");
}

int connectTo(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

std::string pathOf(const std::string& loopback) { return loopback.substr(loopback.find("/r/")); }

class RelayFaultTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Let the HTTP library and the log set up what they keep for the whole process first.
    TestServer server(misbehave);
    VideoRelay video;
    ASSERT_TRUE(video.start(kShellUserAgent));
    rawExchange(video.port(), "GET " + pathOf(video.wrapUrl(server.url("/json"))) + " HTTP/1.1\r\n\r\n");
    WebRelay page;
    ASSERT_TRUE(page.start({kShellUserAgent}));
    test::relaySync(page, RelayRequest{"GET", test::relayUri(server.url("/json")), {}, ""});
  }
  void SetUp() override {
    threads_ = test::threadCount();
    fds_ = test::openFdCount();
  }
  void expectBaseline() {
    EXPECT_TRUE(test::waitForBaseline(threads_, fds_))
        << "threads " << test::threadCount() << " (were " << threads_ << "), descriptors " << test::openFdCount()
        << " (were " << fds_ << ")";
  }
  std::size_t threads_ = 0, fds_ = 0;
};

TEST_F(RelayFaultTest, VideoRelayServesManyClientsAndSurvivesBadPeers) {
  {
    TestServer provider(misbehave);
    VideoRelay relay, impatient;
    ASSERT_TRUE(relay.start(kShellUserAgent));
    net::HttpTimeouts shortWait = VideoRelay::defaultTimeouts();
    shortWait.receiveMs = 300;
    ASSERT_TRUE(impatient.start(kShellUserAgent, shortWait));
    auto wrap = [&](const char* path) { return relay.wrapUrl(provider.url(path)); };

    // 200 clients at once, each gets the whole stream. A client connects while fewer than 16
    // wait for the start of their answer: the relay listens with a queue of 16, and beyond it
    // the kernel drops handshakes and requests and sends them again seconds later (on a busy
    // machine, after the client's 20 s limit).
    const std::string ok = wrap("/ok");
    const std::string expected = test::patternBytes(0, kSmall);
    std::counting_semaphore<16> turns(16);
    auto client = [&] {
      turns.acquire();
      bool waiting = true;
      auto answered = [&] {
        if (waiting) turns.release();
        waiting = false;
      };
      std::string bytes;
      const int fd = connectTo(relay.port());
      if (fd >= 0) {
        const timeval limit{20, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        const std::string request = "GET " + pathOf(ok) + " HTTP/1.1\r\n\r\n";
        if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
          char buffer[65536];
          for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) {
            answered();
            bytes.append(buffer, static_cast<std::size_t>(n));
          }
        }
        ::close(fd);
      }
      answered();
      const test::RawReply reply = splitReply(bytes);
      return reply.body == expected ? std::string()
                                    : "'" + reply.head.substr(0, reply.head.find('\r')) + "' and " +
                                          std::to_string(reply.body.size()) + " bytes";
    };
    std::vector<std::future<std::string>> clients;
    for (int i = 0; i < 200; ++i) clients.push_back(std::async(std::launch::async, client));
    int complete = 0;
    std::string incomplete;  // what the others got
    for (auto& c : clients) {
      const std::string outcome = c.get();
      if (outcome.empty()) ++complete;
      else incomplete += "\n  " + outcome;
    }
    EXPECT_EQ(complete, 200) << incomplete;

    struct Case {
      const char* path;
      const char* headStart;
      int status;
    } cases[] = {
        {"/reset", "HTTP/1.1 200 OK\r\n", 200},  {"/empty", "HTTP/1.1 200 OK\r\n", -2},
        {"/e404", "HTTP/1.1 404 Not Found\r\n", 404}, {"/e503", "HTTP/1.1 503 Service Unavailable\r\n", 503},
        {"/stall", "HTTP/1.1 502 Bad Gateway\r\n", -1},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.path);
      // Only the silent provider waits for a short receive limit.
      VideoRelay& through = std::string(c.path) == "/stall" ? impatient : relay;
      const std::string loopback = through.wrapUrl(provider.url(c.path));
      const test::RawReply reply =
          splitReply(rawExchange(through.port(), "GET " + pathOf(loopback) + " HTTP/1.1\r\n\r\n"));
      EXPECT_EQ(reply.head.substr(0, std::string(c.headStart).size()), c.headStart);
      EXPECT_EQ(through.relayStatus(loopback), c.status);
      if (std::string(c.path) == "/reset") {
        EXPECT_EQ(reply.body, test::patternBytes(0, 1000));
      }
    }

    // A 20 KiB head is read up to the limit and still answered.
    const std::string padded = "GET " + pathOf(ok) + " HTTP/1.1\r\nX-Pad: " + std::string(20 * 1024, 'p') + "\r\n\r\n";
    EXPECT_EQ(rawExchange(relay.port(), padded).substr(0, 17), "HTTP/1.1 200 OK\r\n");

    // A client that leaves in the middle of a long stream ends its connection thread.
    const std::string big = wrap("/big");
    for (int i = 0; i < 4; ++i) {
      const int fd = connectTo(relay.port());
      ASSERT_GE(fd, 0);
      const std::string request = "GET " + pathOf(big) + " HTTP/1.1\r\n\r\n";
      ASSERT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
      char buffer[65536];
      std::size_t got = 0;
      while (got < (1u << 20)) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        ASSERT_GT(n, 0);
        got += static_cast<std::size_t>(n);
      }
      ::close(fd);
    }
    // A client that connects and never sends a head, still waiting when the relay stops.
    const int silent = connectTo(relay.port());
    ASSERT_GE(silent, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    relay.stop();
    char byte;
    EXPECT_EQ(::recv(silent, &byte, 1, 0), 0) << "the relay closed the silent connection";
    ::close(silent);
  }
  expectBaseline();
}

// Peak resident memory of the process in KiB (VmHWM), which only ever grows.
std::size_t peakMemoryKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return static_cast<std::size_t>(std::stoull(line.substr(6)));
  return 0;
}

TEST_F(RelayFaultTest, AStreamMuchLongerThanMemoryPassesWithFlatMemory) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer keeps freed blocks in quarantine, so peak memory says nothing here";
#endif
  constexpr std::uint64_t kLength = 512ull << 20;
  const std::string block = test::patternBytes(0, 1 << 20);
  TestServer provider([&](const TestRequest&, TestConnection& c) {
    if (!c.send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kLength) + "\r\n\r\n")) return;
    for (std::uint64_t sent = 0; sent < kLength && c.send(block); sent += block.size()) {
    }
  });
  VideoRelay relay;
  ASSERT_TRUE(relay.start(kShellUserAgent));
  const std::string loopback = relay.wrapUrl(provider.url("/film.mkv"));
  const std::size_t before = peakMemoryKiB();

  const int fd = connectTo(relay.port());
  ASSERT_GE(fd, 0);
  const std::string request = "GET " + pathOf(loopback) + " HTTP/1.1\r\n\r\n";
  ASSERT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
  std::vector<char> buffer(1 << 20);
  std::uint64_t received = 0;
  for (ssize_t n; (n = ::recv(fd, buffer.data(), buffer.size(), 0)) > 0;) received += static_cast<std::uint64_t>(n);
  ::close(fd);

  EXPECT_GT(received, kLength);  // the head and every byte of the body
  EXPECT_LT(peakMemoryKiB() - before, 64u * 1024) << "the relay must not keep what it has passed on";
}

TEST_F(RelayFaultTest, StoppingTheVideoRelayEndsConnectionsWaitingForAProvider) {
  {
    TestServer provider(misbehave);
    VideoRelay relay;
    ASSERT_TRUE(relay.start(kShellUserAgent));  // the full 30 s receive limit
    const std::string stalled = relay.wrapUrl(provider.url("/stall"));
    auto client = std::async(std::launch::async, [&] {
      return rawExchange(relay.port(), "GET " + pathOf(stalled) + " HTTP/1.1\r\n\r\n");
    });
    ASSERT_TRUE(test::waitUntil([&] { return provider.requestCount() != 0; }));
    const auto stopAt = std::chrono::steady_clock::now();
    relay.stop();
    ASSERT_EQ(client.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_LT(std::chrono::steady_clock::now() - stopAt, std::chrono::seconds(5));
  }
  expectBaseline();
}

// Waits up to 10 s for the relay to close a connection; true when it did (recv gives 0).
bool closedByRelay(int fd) {
  timeval limit{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  char byte;
  return ::recv(fd, &byte, 1, 0) == 0;
}

TEST_F(RelayFaultTest, SilentClientsAreDroppedAndConnectionsBeyondTheBoundGet503) {
  {
    TestServer provider(misbehave);
    VideoRelay relay;
    VideoRelay::Limits limits;
    limits.headTimeoutMs = 1000;
    limits.maxConnections = 2;
    ASSERT_TRUE(relay.start(kShellUserAgent, VideoRelay::defaultTimeouts(), limits));
    const std::string ok = relay.wrapUrl(provider.url("/ok"));
    const std::string request = "GET " + pathOf(ok) + " HTTP/1.1\r\n\r\n";

    // Two clients that connect and say nothing take both places...
    const int silent[2] = {connectTo(relay.port()), connectTo(relay.port())};
    ASSERT_GE(silent[0], 0);
    ASSERT_GE(silent[1], 0);
    // ...a third is told so at once (the first two were accepted before it)...
    EXPECT_EQ(rawExchange(relay.port(), request),
              "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    // ...and the silent ones are dropped after the head limit, which frees their places.
    EXPECT_TRUE(closedByRelay(silent[0]));
    EXPECT_TRUE(closedByRelay(silent[1]));
    ::close(silent[0]);
    ::close(silent[1]);
    std::string reply;
    for (int i = 0; i < 100 && reply.rfind("HTTP/1.1 200 OK\r\n", 0) != 0; ++i) {
      reply = rawExchange(relay.port(), request);
      if (reply.rfind("HTTP/1.1 503", 0) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(splitReply(reply).body, test::patternBytes(0, kSmall));
  }
  expectBaseline();
}

// Each connection has a thread of its own, and stop() joins them all: none is left running
// (or detached, still on its way out) once stop() has returned.
TEST_F(RelayFaultTest, StoppingTheVideoRelayJoinsEveryConnectionThread) {
  test::DeadHosts dead(1, 0);  // a provider that takes the request and never answers
  ASSERT_TRUE(dead.ready());
  const std::size_t threadsBefore = test::threadCount();
  VideoRelay relay;
  ASSERT_TRUE(relay.start(kShellUserAgent));
  const std::string request = "GET " + pathOf(relay.wrapUrl(dead.url(0, "/live.ts"))) + " HTTP/1.1\r\n\r\n";
  constexpr int kClients = 20;
  std::vector<int> clients;
  for (int i = 0; i < kClients; ++i) {
    const int fd = connectTo(relay.port());
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
    clients.push_back(fd);
  }
  const int silent = connectTo(relay.port());  // no head yet
  ASSERT_GE(silent, 0);
  // The accept thread and one thread per connection.
  ASSERT_TRUE(test::waitUntil([&] { return test::threadCount() == threadsBefore + 1 + kClients + 1; }))
      << test::threadCount() << " threads, " << threadsBefore << " before";
  relay.stop();
  EXPECT_EQ(test::threadCount(), threadsBefore) << "a connection thread outlived stop()";
  for (const int fd : clients) {
    EXPECT_TRUE(closedByRelay(fd));
    ::close(fd);
  }
  ::close(silent);
}

// The listening socket of a VideoRelay, found among the process's descriptors by its port.
int listeningSocketOn(std::uint16_t port) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    const int fd = std::atoi(entry.path().filename().c_str());
    int listening = 0;
    socklen_t size = sizeof listening;
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) == 0 && listening &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0 && ntohs(address.sin_port) == port)
      return fd;
  }
  return -1;
}

TEST_F(RelayFaultTest, AVideoRelayWhoseListenerFailsStopsHandingOutItsAddress) {
  TestServer provider(misbehave);
  test::LogCapture log;
  VideoRelay relay;
  ASSERT_TRUE(relay.start(kShellUserAgent));
  const std::string before = relay.wrapUrl(provider.url("/e404"));
  EXPECT_EQ(rawExchange(relay.port(), "GET " + pathOf(before) + " HTTP/1.1\r\n\r\n").substr(0, 22),
            "HTTP/1.1 404 Not Found");
  // The listening socket fails under the relay (accept then reports EINVAL for good).
  const int listener = listeningSocketOn(relay.port());
  ASSERT_GE(listener, 0);
  ASSERT_EQ(::shutdown(listener, SHUT_RDWR), 0);
  // The relay gives up its address, then logs why: wait for both.
  const char* lost = "relais video : ecoute perdue, VLC lira les adresses directement";
  EXPECT_TRUE(test::waitUntil([&] { return relay.port() == 0 && log.contents().find(lost) != std::string::npos; }))
      << "port " << relay.port() << ", log:\n" << log.contents();
  const std::string direct = provider.url("/film.mkv");
  EXPECT_EQ(relay.wrapUrl(direct), direct) << "the player reads the provider itself";
  EXPECT_EQ(relay.relayStatus(before), 404) << "what was recorded is still known";
  relay.stop();
}

// A page whose channel grid names logos on 200 dead hosts: 400 requests hang on them (each host
// keeps its 6 places; the rest of a host's requests wait for that host), and a request to a live
// host is still answered at once, with no thread per waiting request and one descriptor per
// running exchange only. Stop ends them all.
TEST_F(RelayFaultTest, FourHundredRequestsHungOnDeadHostsNeitherStallALiveHostNorCostThreads) {
  {
    test::DeadHosts dead(100, 100);  // hosts 0-99 silent, 100-199 closed doors
    ASSERT_TRUE(dead.ready());
    TestServer live(misbehave);
    const std::size_t threadsIdle = test::threadCount();
    const std::size_t fdsIdle = test::openFdCount();

    WebRelay relay;
    ASSERT_TRUE(relay.start({kShellUserAgent}));  // the shell's limits: 20 s to connect, 90 s to receive
    std::atomic<int> hungAnswered{0}, cancelled{0};
    std::atomic<int> otherAnswers{0};
    auto submit = [&](const std::string& url) {
      const auto now = relay.handleRequest({"GET", test::relayUri(url), {}, ""}, [&](RelayResponse r) {
        ++hungAnswered;
        if (r.status == 502 && r.body == "Relais : echec reseau (WinHTTP 12017)") ++cancelled;
        else ++otherAnswers;
      });
      EXPECT_FALSE(now.has_value()) << url;
    };
    // Silent hosts 0-19: 11 requests each (6 run, 5 wait); silent hosts 20-99 and every closed
    // door: one each. 400 requests, 300 running, 100 waiting.
    for (std::size_t host = 0; host < 200; ++host)
      for (int i = 0; i < (host < 20 ? 11 : 1); ++i) submit(dead.url(host, "/logo" + std::to_string(i) + ".png"));
    constexpr std::size_t kRunning = 300;
    // Every running exchange has its socket; the waiting ones have none.
    ASSERT_TRUE(test::waitUntil([&] { return test::openFdCount() >= fdsIdle + kRunning; }))
        << test::openFdCount() << " descriptors, " << fdsIdle << " before";
    EXPECT_LE(test::openFdCount(), fdsIdle + kRunning + 4) << "descriptors beyond one socket per running exchange";
    EXPECT_LE(test::threadCount(), threadsIdle + 2) << "threads " << test::threadCount() << ", idle " << threadsIdle;

    const auto asked = std::chrono::steady_clock::now();
    const RelayResponse answer = test::relaySync(relay, {"GET", test::relayUri(live.url("/json")), {}, ""});
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - asked).count();
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, kJson);
    EXPECT_EQ(hungAnswered.load(), 0) << "the live host was answered while every dead host's request still hung";
    std::printf("live host answered in %.1f ms with 400 requests hung\n", ms);  // the bench measures it

    const auto stopAt = std::chrono::steady_clock::now();
    relay.stop();
    [[maybe_unused]] const auto stopTook = std::chrono::steady_clock::now() - stopAt;
#if !defined(__SANITIZE_THREAD__) && !defined(__SANITIZE_ADDRESS__)
    // Some 300 cancellations handed over by one loop: tens of milliseconds on a busy machine;
    // the sanitizers slow each of them a hundredfold.
    EXPECT_LT(stopTook, std::chrono::seconds(1));
#endif
    EXPECT_EQ(cancelled.load(), static_cast<int>(kRunning)) << "the running ones end cancelled; the waiting are dropped";
    EXPECT_EQ(otherAnswers.load(), 0);
  }
  expectBaseline();
}

TEST_F(RelayFaultTest, PageRelayAnswersEveryRequestUnderLoadAndAgainstBadProviders) {
  {
    TestServer provider(misbehave);
    WebRelay relay, impatient;
    ASSERT_TRUE(relay.start({kShellUserAgent}));
    WebRelay::Options shortWait{kShellUserAgent};
    shortWait.timeouts.receiveMs = 300;
    ASSERT_TRUE(impatient.start(shortWait));

    std::vector<std::future<RelayResponse>> answers;
    for (int i = 0; i < 200; ++i) {
      auto promise = std::make_shared<std::promise<RelayResponse>>();
      answers.push_back(promise->get_future());
      const auto now = relay.handleRequest({"GET", test::relayUri(provider.url("/json")), {}, ""},
                                           [promise](RelayResponse r) { promise->set_value(std::move(r)); });
      if (now) promise->set_value(*now);
    }
    int good = 0;
    for (auto& answer : answers) {
      const RelayResponse r = answer.get();
      good += r.status == 200 && r.body == kJson ? 1 : 0;
    }
    EXPECT_EQ(good, 200);

    struct Case {
      const char* path;
      int status;
      const char* body;
    } cases[] = {
        {"/reset", 200, nullptr},
        {"/empty", 200, ""},
        {"/e404", 404, "gone"},
        {"/e503", 503, "busy"},
        {"/stall", 504, "Relais : echec reseau (WinHTTP 12002)"},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.path);
      WebRelay& through = std::string(c.path) == "/stall" ? impatient : relay;
      const RelayResponse r = test::relaySync(through, {"GET", test::relayUri(provider.url(c.path)), {}, ""});
      EXPECT_EQ(r.status, c.status);
      if (c.body) {
        EXPECT_EQ(r.body, c.body);
      } else {
        EXPECT_LE(r.body.size(), 1000u) << "a reset only shortens the body";
      }
    }
  }
  expectBaseline();
}

}  // namespace
}  // namespace ixo
