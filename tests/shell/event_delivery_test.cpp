/*
 * Feeds player events as JSON text to ShellWindowLogic and checks the two things that come out:
 * the list of window actions and the log lines. An event can change the keep-awake state, be
 * passed to the page, or both, depending on whether a video is active and the page exists. The log
 * capture belongs to the fixture, so it is in place before a test creates its logic.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/window_logic.h"
#include "support/log_capture.h"

namespace ixo {
namespace {

using K = WindowActionKind;

WindowAction keepAwake(bool on) { return {K::KeepAwake, on, WindowTimer::FullscreenCheck}; }
const WindowAction kPost{K::PostToPage, false, WindowTimer::FullscreenCheck};

class EventDelivery : public testing::Test {
 protected:
  std::vector<std::string> messages() const { return log_.messages(); }
  test::LogCapture log_;
};

// Without a page the event is not posted, but keep-awake still follows it. Progress and tracks
// events leave keep-awake alone.
TEST_F(EventDelivery, KeepAwakeFollowsPlayingStateOnlyWhileAVideoIsActive) {
  struct Case {
    std::string json;
    bool videoActive;
    bool pageExists;
    WindowActions actions;
  };
  const std::string playing = R"({"ev":"state","payload":{"buffering":false,"paused":false}})";
  const std::string paused = R"({"ev":"state","payload":{"buffering":false,"paused":true}})";
  const std::string progress = R"({"ev":"progress","payload":{"position":1000,"duration":5000}})";
  const std::vector<Case> cases = {
      {playing, true, true, {keepAwake(true), kPost}},
      {playing, false, true, {keepAwake(false), kPost}},  // no active video: released
      {paused, true, true, {keepAwake(false), kPost}},
      {playing, true, false, {keepAwake(true)}},  // before the page exists: dropped
      {progress, true, true, {kPost}},
      {progress, true, false, {}},
      {R"({"ev":"tracks","payload":{"audio":[],"text":[],"fps":25}})", true, true, {kPost}},
      {R"({"ev":"ended","payload":{}})", true, true, {keepAwake(false), kPost}},
  };
  for (const Case& c : cases) {
    // A new object for each case, so an active video or an earlier state does not carry over.
    ShellWindowLogic logic;
    if (c.videoActive) logic.setVideoActive(true);
    EXPECT_EQ(logic.deliverEvent(c.json, c.pageExists), c.actions) << c.json << " active=" << c.videoActive;
  }
  // Only "ended" was logged; state, progress and tracks events never are.
  EXPECT_EQ(messages(), std::vector<std::string>{R"(lecteur : {"ev":"ended","payload":{}})"});
}

TEST_F(EventDelivery, ErrorsAreLoggedWithAddressesShortened) {
  ShellWindowLogic logic;
  logic.setVideoActive(true);
  const std::string error =
      R"({"ev":"error","payload":{"code":"http","message":"http://u:p@iptv.example:8080/live/u/p/1.ts?t=1 : 403"}})";
  // An error releases keep-awake even though the page does not exist yet and nothing is posted.
  EXPECT_EQ(logic.deliverEvent(error, false), (WindowActions{keepAwake(false)}));
  // Only scheme, host and port survive: user, password, path and query are gone, while the text
  // after the address stays.
  EXPECT_EQ(messages(), std::vector<std::string>{
                            R"(lecteur : {"ev":"error","payload":{"code":"http","message":"http://iptv.example:8080/... : 403"}})"});
}

TEST_F(EventDelivery, FullscreenDecisionsAreLogged) {
  ShellWindowLogic logic;
  logic.setVideoActive(true);
  logic.onFullscreenCheckTimer();
  logic.setVideoActive(false);
  logic.onFullscreenCheckTimer();
  EXPECT_EQ(messages(), (std::vector<std::string>{"plein ecran : lecture", "plein ecran : fin (hors lecteur)"}));
}

}  // namespace
}  // namespace ixo
