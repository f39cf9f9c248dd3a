// Provider failures seen through the loopback video relay, worded for the page, and the same
// wording when only the relay's recorded status is known.
#include <gtest/gtest.h>

#include <mutex>

#include "app/relay_hooks.h"
#include "player_fixture.h"
#include "relay/video_relay.h"
#include "test_server.h"

namespace ixo::test {
namespace {

std::string firstError(const EventRecorder& events) {
  const int at = events.waitForEvent("error", 15000);
  return at < 0 ? std::string("<none>") : events.parsed()[static_cast<std::size_t>(at)].payload;
}

class PlayerRelayTest : public PlayerFixture {
 protected:
  void startWithRelay(Handler handler) {
    server = std::make_unique<TestServer>(std::move(handler));
    ASSERT_TRUE(relay.start("DORAZodezi/1.0 (Windows)"));
    ASSERT_TRUE(startPlayer(relayHooksFrom(&relay)));
  }
  void TearDown() override {
    PlayerFixture::TearDown();
    relay.stop();
  }
  VideoRelay relay;
  std::unique_ptr<TestServer> server;
};

TEST_F(PlayerRelayTest, ProviderForbidden) {
  startWithRelay([](const TestRequest&, TestConnection& c) { c.respond(403, "Forbidden", "no"); });
  player.load(server->url("/live/1.ts"), "live", 0);
  EXPECT_EQ(firstError(events), "{\"code\":2,\"message\":\"HTTP 403 du fournisseur\"}");
  // The provider saw the shell's user agent, through the relay.
  ASSERT_GE(server->requestCount(), 1U);
  EXPECT_EQ(server->requests()[0].header("User-Agent").value_or(""), "DORAZodezi/1.0 (Windows)");
  // The stream never started, but its error is told: the watchdog adds no EMPTY_STREAM.
  clock.advance(16000);
  statsNow();  // wakes the worker, which polls after the task
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  statsNow();
  for (const Event& e : events.parsed())
    EXPECT_TRUE(e.name != "error" || e.payload == "{\"code\":2,\"message\":\"HTTP 403 du fournisseur\"}") << e.payload;
}

TEST_F(PlayerRelayTest, ProviderEmptyAnswer) {
  startWithRelay([](const TestRequest&, TestConnection& c) { c.respond(200, "OK", ""); });
  player.load(server->url("/film/2.mkv"), "film", 0);
  EXPECT_EQ(firstError(events), "{\"code\":2,\"message\":\"EMPTY_STREAM : reponse vide du serveur\"}");
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  int empty = 0;
  for (const Event& e : events.parsed()) empty += e.name == "error" ? 1 : 0;
  EXPECT_EQ(empty, 1);  // once per load, even when libVLC reports both an error and an end
}

TEST_F(PlayerRelayTest, RelayedClipPlays) {
  const std::string clip = readFile(testMedia().video);
  startWithRelay([clip](const TestRequest& r, TestConnection& c) { serveBytes(r, c, clip, "video/x-matroska"); });
  player.load(server->url("/film/clip.mkv"), "film", 0);
  EXPECT_GE(events.waitForEvent(isStarted, 15000), 0);
}

// The wording from the relay's status alone: a stand-in relay routes the stream to a file that
// does not exist and reports the status under test.
TEST_F(PlayerFixture, ErrorWordingFromRelayStatus) {
  struct Case { int status; const char* payload; };
  const Case cases[] = {
      {404, "{\"code\":2,\"message\":\"HTTP 404 du fournisseur\"}"},
      {-2, "{\"code\":2,\"message\":\"EMPTY_STREAM : reponse vide du serveur\"}"},
      {-1, "{\"code\":2,\"message\":\"fournisseur injoignable\"}"},
  };
  std::mutex mutex;
  std::vector<std::string> wrapped;
  int status = 0;
  const std::string missing = fileUrl(dir.path() / "absent.ts");
  RelayHooks hooks;
  hooks.wrapUrl = [&](const std::string& url) {
    std::lock_guard lock(mutex);
    wrapped.push_back(url);
    return missing;
  };
  hooks.relayStatus = [&](const std::string& mrl) {
    std::lock_guard lock(mutex);
    return mrl == missing ? status : 0;
  };
  ASSERT_TRUE(startPlayer(hooks));
  for (const Case& c : cases) {
    {
      std::lock_guard lock(mutex);
      status = c.status;
    }
    const std::size_t from = events.size();
    player.load("https://provider.example/live/1.ts", "live", 0);
    const int at = events.waitForEvent("error", 10000, from);
    ASSERT_GE(at, 0) << c.status;
    EXPECT_EQ(events.parsed()[static_cast<std::size_t>(at)].payload, c.payload);
  }
  // Playlists are not relayed.
  player.load("https://127.0.0.1:1/live/index.M3U8?t=1", "live", 0);
  player.stop();
  statsNow();
  std::lock_guard lock(mutex);
  EXPECT_EQ(wrapped, std::vector<std::string>(3, "https://provider.example/live/1.ts"));
}

// A direct address may hold "/r/<n>" like a loopback one; its failure is libVLC's to word, and
// the relay is not asked about it.
TEST_F(PlayerFixture, AnAddressTheRelayDidNotWrapHasNoRelayStatus) {
  std::mutex mutex;
  std::vector<std::string> asked;
  RelayHooks hooks;
  hooks.wrapUrl = [](const std::string& url) { return url; };  // as a relay that does not run
  hooks.relayStatus = [&](const std::string& mrl) {
    std::lock_guard lock(mutex);
    asked.push_back(mrl);
    return 404;
  };
  ASSERT_TRUE(startPlayer(hooks));
  for (const char* url : {"http://127.0.0.1:1/r/3/index.m3u8", "http://127.0.0.1:1/r/3/film.mkv"}) {
    const std::size_t from = events.size();
    player.load(url, "film", 0);
    const int at = events.waitForEvent("error", 10000, from);
    ASSERT_GE(at, 0) << url;
    const std::string payload = events.parsed()[static_cast<std::size_t>(at)].payload;
    EXPECT_EQ(payload.find("HTTP 404"), std::string::npos) << url << " " << payload;
  }
  player.stop();
  statsNow();
  std::lock_guard lock(mutex);
  EXPECT_TRUE(asked.empty()) << asked.front();
}

}  // namespace
}  // namespace ixo::test
