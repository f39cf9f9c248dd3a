// Zapping. libVLC takes a while to let go of an MPEG-TS stream that has just shown its first
// picture (its next one is due 0.7 s later as ffmpeg muxes it); the worker goes on meanwhile:
// it answers at once, and what is meant for the next stream reaches that stream.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "player_fixture.h"

namespace ixo::test {
namespace {

using namespace std::chrono_literals;

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST_F(PlayerFixture, StopOfAStartingTsStreamThenTheNextStreamGetsItsCommands) {
  ASSERT_TRUE(startPlayer());
  ASSERT_GE(loadUntilStarted(fileUrl(testMedia().anamorphic)), 0);
  player.stop();
  const std::string stopped = statsNow();
  EXPECT_TRUE(contains(stopped, "\"width\":0,\"height\":0,\"state\":5,")) << stopped;
  player.setFill(true, 16, 9);  // a setting outlives the stop and the streams
  const std::size_t from = events.size();
  player.load(fileUrl(testMedia().plain), "film", 0);
  player.pause();  // meant for the stream just loaded, whenever it starts
  ASSERT_GE(events.waitForEvent([](const Event& e) { return isState(e, false, true); }, 15000, from), 0);
  std::this_thread::sleep_for(300ms);
  const std::string paused = statsNow();
  EXPECT_TRUE(contains(paused, "\"state\":4,")) << paused;  // libvlc_Paused
  const std::size_t resumed = events.size();
  player.play();
  ASSERT_GE(events.waitForEvent(isStarted, 5000, resumed), 0);
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(frames.readLatest([](const FrameView& v) {
    EXPECT_EQ(v.cropAspectWidth, 16U);
    EXPECT_EQ(v.cropAspectHeight, 9U);
  }));
  for (const Event& e : events.parsed()) EXPECT_NE(e.name, "error") << e.payload;
}

TEST_F(PlayerFixture, ZappingThroughChannelsPlaysOnlyTheLastOne) {
  ASSERT_TRUE(startPlayer());
  ASSERT_GE(loadUntilStarted(fileUrl(testMedia().anamorphic)), 0);
  const std::size_t from = events.size();
  player.load(fileUrl(testMedia().plain), "live", 0);
  player.load(fileUrl(testMedia().audioOnly), "live", 0);
  player.load(fileUrl(testMedia().video), "film", 0);
  const int started = events.waitForEvent(isStarted, 15000, from);
  ASSERT_GE(started, 0);
  const int tracks = events.waitForEvent("tracks", 5000, static_cast<std::size_t>(started));
  ASSERT_GE(tracks, 0);
  // The tracks are the Matroska clip's: two audio tracks, the second titled.
  EXPECT_TRUE(contains(events.parsed()[static_cast<std::size_t>(tracks)].payload, "Commentaire"));
  std::this_thread::sleep_for(1s);
  const std::vector<Event> all = events.parsed();
  EXPECT_EQ(std::count_if(all.begin() + static_cast<std::ptrdiff_t>(from), all.end(), isStarted), 1);
  for (const Event& e : all) EXPECT_NE(e.name, "error") << e.payload;

  // Shutting down while a stop runs and a load waits for it releases both.
  ASSERT_GE(loadUntilStarted(fileUrl(testMedia().anamorphic)), 0);
  player.stop();
  player.load(fileUrl(testMedia().plain), "film", 0);
  player.shutdown();
  EXPECT_FALSE(player.running());
}

}  // namespace
}  // namespace ixo::test
