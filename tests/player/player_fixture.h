// A started player wired to recorders: events, the video surface's visibility, the frame sink
// and the shell log, each in a temporary folder.
#pragma once
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "common/log.h"
#include "player/frame_buffer.h"
#include "player/player.h"
#include "player_test_support.h"

namespace ixo::test {

inline bool isState(const Event& e, bool buffering, bool paused) {
  return e.name == "state" && e.payload == std::string("{\"buffering\":") +
                                               (buffering ? "true" : "false") + ",\"paused\":" +
                                               (paused ? "true" : "false") + "}";
}
inline bool isStarted(const Event& e) { return isState(e, false, false); }

class PlayerFixture : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(logOpen(dir.path() / "coque.log")); }
  void TearDown() override {
    player.shutdown();
    logClose();
  }

  bool startPlayer(RelayHooks relay = {}, std::string vlcLibrary = {}) {
    PlayerSetup setup;
    setup.poster = events.poster();
    setup.userAgent = "DORAZodezi/1.0 (Windows)";
    setup.version = "1.1.83";
    setup.video.frames = &frames;
    setup.video.setVisible = [this](bool visible) {
      std::lock_guard lock(visibilityMutex);
      visibility.push_back(visible);
    };
    setup.relay = std::move(relay);
    setup.clock = &clock;
    setup.vlcLibrary = std::move(vlcLibrary);
    setup.dataDir = dataDir;
    return player.start(std::move(setup));
  }

  std::vector<bool> visibilityCalls() {
    std::lock_guard lock(visibilityMutex);
    return visibility;
  }
  std::string log() {
    logClose();  // flush
    std::string text = readFile(dir.path() / "coque.log");
    logOpen(dir.path() / "coque.log");
    return text;
  }
  // Asks for a "stats" event and returns its payload (empty after the timeout).
  std::string statsNow() {
    const std::size_t from = events.size();
    player.stats();
    const int at = events.waitForEvent("stats", 5000, from);
    return at < 0 ? std::string() : events.parsed()[static_cast<std::size_t>(at)].payload;
  }
  // Plays the clip until the picture is on screen; returns the position of that state event.
  int loadUntilStarted(const std::string& url, std::int64_t startMs = 0) {
    const std::size_t from = events.size();
    player.load(url, "film", startMs);
    return events.waitForEvent(isStarted, 15000, from);
  }

  TempDir dir;
  std::filesystem::path dataDir;  // the shell's data folder, when a test gives one
  EventRecorder events;
  OffsetClock clock;
  FrameBuffer frames;
  std::mutex visibilityMutex;
  std::vector<bool> visibility;
  Player player;  // last: shut down before the sinks above go away
};

}  // namespace ixo::test
