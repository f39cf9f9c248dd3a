// Hostile streams: damaged files and providers that misbehave on purpose. The player reports an
// error or plays, its worker answers a stop within a second, nothing crashes, and the video
// relay's threads and descriptors come back to where they were.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <thread>

#include "app/relay_hooks.h"
#include "player_fixture.h"
#include "relay/video_relay.h"
#include "relay_test_support.h"
#include "support/temp_dir.h"
#include "test_server.h"

namespace ixo::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
constexpr auto kStopBound = 2000ms;

bool playsOrFails(const Event& e) {
  return isStarted(e) || e.name == "error" || e.name == "ended";
}

class PlayerHostileTest : public PlayerFixture {
 protected:
  // Stops the stream and returns how long the worker took to answer the stop and the stats
  // request queued behind it. The goal is well under a second; libVLC alone needs up to about
  // 0.9 s to stop an MPEG-TS input that has just shown its first picture, so the tests' bound
  // (kStopBound) only catches a worker that hangs, and the figures are printed for the
  // reliability script.
  std::chrono::milliseconds stopAnswerTime() {
    const auto from = Clock::now();
    player.stop();
    EXPECT_NE(statsNow(), "") << "the worker did not answer after the stop";
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - from);
  }
};

// Files cut short or damaged byte by byte, in both containers the tests make.
TEST_F(PlayerHostileTest, DamagedFilesPlayOrFailAndStopAtOnce) {
  ASSERT_TRUE(startPlayer());
  std::mt19937 random(7);
  struct Case { const char* name; std::filesystem::path source; double keep; int flipEvery; };
  const Case cases[] = {
      {"mp4 cut at 40 %", testMedia().plain, 0.4, 0},
      {"mp4 cut inside its header", testMedia().plain, 0.002, 0},
      {"mp4 one byte in 500 flipped", testMedia().plain, 1.0, 500},
      {"mkv one byte in 50 flipped", testMedia().video, 1.0, 50},
      {"ts cut at 30 %", testMedia().anamorphic, 0.3, 0},
      {"ts one byte in 200 flipped", testMedia().anamorphic, 1.0, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = readFile(c.source);
    bytes.resize(static_cast<std::size_t>(static_cast<double>(bytes.size()) * c.keep));
    if (c.flipEvery > 0) {
      for (std::size_t i = 64; i < bytes.size(); i += 1 + random() % (2 * c.flipEvery)) {
        bytes[i] = static_cast<char>(bytes[i] ^ (1 << (random() % 8)));
      }
    }
    const auto file = dir.path() / "damaged.bin";
    writeFile(file, bytes);
    const std::size_t from = events.size();
    player.load(fileUrl(file), "film", 0);
    const int at = events.waitForEvent(playsOrFails, 15000, from);
    ASSERT_GE(at, 0) << "neither playing nor an error";
    const auto stopped = stopAnswerTime();
    EXPECT_LE(stopped, kStopBound);
    const Event outcome = events.parsed()[static_cast<std::size_t>(at)];
    std::printf("[hostile] %s: %s %s, stop answered in %lld ms\n", c.name, outcome.name.c_str(),
                outcome.payload.c_str(), static_cast<long long>(stopped.count()));
  }
}

// A page that loads addresses without a scheme in a burst (an empty channel address, a bare
// path): each is refused, the stream before stays untouched, and nothing reaches libVLC, whose
// access modules, tried in turn for such an address, crash when the next load stops them.
TEST_F(PlayerHostileTest, AddressesWithoutASchemeAreRefusedInABurst) {
  ASSERT_TRUE(startPlayer());
  const char* addresses[] = {"", "/tmp/absent.mkv", "AAAA", "://x"};
  const std::size_t from = events.size();
  for (int i = 0; i < 400; ++i) player.load(addresses[i % 4], "movie", 0);
  ASSERT_NE(statsNow(), "");
  int refused = 0;
  const auto all = events.parsed();
  for (std::size_t i = from; i < all.size(); ++i) {
    if (all[i].name != "error") continue;
    EXPECT_EQ(all[i].payload, "{\"code\":4,\"message\":\"adresse refusee par VLC\"}");
    ++refused;
  }
  EXPECT_EQ(refused, 400);
}

// Providers seen through the loopback video relay.
TEST_F(PlayerHostileTest, MisbehavingProvidersThroughTheRelay) {
  TestServer server;
  VideoRelay relay;
  ASSERT_TRUE(relay.start("DORAZodezi/1.0 (Windows)"));
  ASSERT_TRUE(startPlayer(relayHooksFrom(&relay)));
  statsNow();  // the worker and libVLC's first threads are up before the baseline
  const std::size_t threads = threadCount();
  const std::size_t fds = openFdCount();

  std::string garbage(256 * 1024, '\0');
  std::mt19937 random(11);
  for (char& c : garbage) c = static_cast<char>(random());
  struct Case { const char* name; Handler handler; bool mustFail; };
  const Case cases[] = {
      {"garbage with a video type",
       [&](const TestRequest&, TestConnection& c) { c.respond(200, "OK", garbage, {{"Content-Type", "video/mp2t"}}); },
       true},
      {"one byte a second",
       [](const TestRequest&, TestConnection& c) {
         if (!c.send("HTTP/1.1 200 OK\r\nContent-Type: video/mp2t\r\nContent-Length: 100000\r\n\r\n")) return;
         while (c.send("G") && c.stall(1000)) {
         }
       },
       false},
      {"a head that never ends",
       [](const TestRequest&, TestConnection& c) {
         if (!c.send("HTTP/1.1 200 OK\r\nContent-Type: video/mp2t\r\n")) return;
         const std::string line = "X-Padding: " + std::string(200, 'a') + "\r\n";
         while (c.send(line) && c.stall(1)) {
         }
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.setHandler(c.handler);
    const std::size_t from = events.size();
    player.load(server.url("/live/hostile.ts"), "live", 0);
    if (c.mustFail) {
      EXPECT_GE(events.waitForEvent("error", 15000, from), 0);
    } else {
      std::this_thread::sleep_for(3s);  // long enough to be stuck in the middle of it
      EXPECT_LT(events.waitForEvent(isStarted, 0, from), 0) << "a broken stream reported as playing";
    }
    const auto stopped = stopAnswerTime();
    EXPECT_LE(stopped, kStopBound);
    std::printf("[hostile] %s: stop answered in %lld ms\n", c.name, static_cast<long long>(stopped.count()));
    // The relay lets go of the provider and of libVLC's connection.
    EXPECT_TRUE(waitForBaseline(threads, fds)) << "threads " << threadCount() << " (were " << threads
                                               << "), descriptors " << openFdCount() << " (were " << fds << ")";
  }
  player.shutdown();
  relay.stop();
}

}  // namespace
}  // namespace ixo::test
