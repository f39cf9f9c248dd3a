/*
 * Drives the window logic through scripted sequences and checks what it asks its host to do. The
 * logic touches no real window or timer: each input returns a list of actions, and a timer firing
 * is just another call made by the test. Most tests hand a table of steps to one runner, which
 * keeps a single logic object across the steps, so each row depends on the state the rows before
 * it left behind. The remaining tests check the rectangle arithmetic and the placement that is
 * saved on closing.
 */
#include "shell/window_logic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace ixo {
namespace {

using K = WindowActionKind;
using T = WindowTimer;

// The timer is only a filler here; describe prints it for StartTimer and KillTimer alone, so it
// does not affect a comparison.
WindowAction a(K kind, bool flag = false) { return {kind, flag, T::FullscreenCheck}; }
WindowAction start(T timer) { return {K::StartTimer, false, timer}; }
WindowAction kill(T timer) { return {K::KillTimer, false, timer}; }

// Comparing text makes a failure readable and leaves out fields that mean nothing for a kind.
// Hiding the video and then starting the reveal timer gives "SetVideoHidden(1) StartTimer(reveal)
// ".
std::string describe(const WindowActions& actions) {
  // Indexed by the numeric value of WindowActionKind, so the names must follow the order of the
  // enumerators; a new kind needs its name at the same position, or the lookup gives a wrong name
  // or runs past the end.
  static const char* names[] = {"SetVideoHidden", "ShowVideoSurface", "StartTimer", "KillTimer", "EnterFullscreen",
                                "LeaveFullscreen", "LayoutVideo", "FocusPage", "KeepAwake", "PostToPage"};
  std::string out;
  for (const WindowAction& action : actions) {
    out += names[static_cast<int>(action.kind)];
    if (action.kind == K::StartTimer || action.kind == K::KillTimer) {
      out += action.timer == T::FullscreenCheck ? "(check)" : "(reveal)";
    } else if (action.kind == K::SetVideoHidden || action.kind == K::ShowVideoSurface || action.kind == K::KeepAwake) {
      out += action.flag ? "(1)" : "(0)";
    }
    out += " ";
  }
  return out;
}

struct Flags {
  bool fullscreen, autoFullscreen, videoActive, userWindowed;
};

// The input is a plain function pointer, which is why the small named wrappers below exist: a row
// can name one of them directly.
struct Step {
  const char* what;
  WindowActions (*input)(ShellWindowLogic&);
  WindowActions actions;
  Flags after;
};

// Mismatches are reported with EXPECT, so the later steps still run, and the trace names the step
// that failed. The flags are read after the input has been applied.
void run(const std::vector<Step>& steps) {
  ShellWindowLogic logic;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    EXPECT_EQ(describe(step.input(logic)), describe(step.actions));
    EXPECT_EQ(logic.fullscreen(), step.after.fullscreen);
    EXPECT_EQ(logic.autoFullscreen(), step.after.autoFullscreen);
    EXPECT_EQ(logic.videoActive(), step.after.videoActive);
    EXPECT_EQ(logic.userWindowed(), step.after.userWindowed);
  }
}

WindowActions load(ShellWindowLogic& l) { return l.setVideoActive(true); }
WindowActions stop(ShellWindowLogic& l) { return l.setVideoActive(false); }
WindowActions check(ShellWindowLogic& l) { return l.onFullscreenCheckTimer(); }
WindowActions reveal(ShellWindowLogic& l) { return l.onVideoRevealTimer(); }
WindowActions userToggle(ShellWindowLogic& l) { return l.toggleFullscreenByUser(); }
// The rectangle ends at 0.6 + 0.3 = 0.9 in both directions, so it is valid but does not fill the
// window.
WindowActions inset(ShellWindowLogic& l) { return l.applyVideoRect(0.6, 0.6, 0.3, 0.3); }
// A rectangle of no size is not valid, and the logic answers it by going back to the default,
// which stands for the whole window.
WindowActions whole(ShellWindowLogic& l) { return l.applyVideoRect(0, 0, 0, 0); }
WindowActions pageEnters(ShellWindowLogic& l) { return l.setFullscreen(true); }
WindowActions pageLeaves(ShellWindowLogic& l) { return l.setFullscreen(false); }

// Actions of entering / leaving fullscreen while a video plays (hidden during the change).
const WindowActions kEnterPlaying = {a(K::SetVideoHidden, true), start(T::VideoReveal), a(K::EnterFullscreen),
                                     a(K::LayoutVideo), a(K::FocusPage)};
// The video is hidden and its reveal timer started before the window changes size, so the change
// itself happens with the video out of sight.
const WindowActions kLeavePlaying = {a(K::SetVideoHidden, true), start(T::VideoReveal), a(K::LeaveFullscreen),
                                     a(K::LayoutVideo), a(K::FocusPage)};
// Nothing is shown yet: the check that this timer leads to decides about fullscreen first, so the
// video does not appear in the small window and then jump.
const WindowActions kLoadHidden = {a(K::SetVideoHidden, true), a(K::ShowVideoSurface, false), start(T::FullscreenCheck)};
const WindowActions kStop = {a(K::ShowVideoSurface, false), a(K::KeepAwake, false), start(T::FullscreenCheck)};
// The check shows the video itself, so it also cancels a reveal that may still be pending.
const WindowActions kCheckShows = {kill(T::FullscreenCheck), kill(T::VideoReveal), a(K::SetVideoHidden, false)};
const WindowActions kCheckIdle = {kill(T::FullscreenCheck)};
// The fullscreen check that finds the video filling the window.
const WindowActions kCheckEnters = [] {
  // The check first ends its own timer, so it runs once per start. kEnterPlaying must stay defined
  // above this constant, because objects in one source file are initialised in the order they are
  // written.
  WindowActions actions = {kill(T::FullscreenCheck)};
  actions.insert(actions.end(), kEnterPlaying.begin(), kEnterPlaying.end());
  return actions;
}();

TEST(WindowLogic, LoadEntersFullscreenAtTheCheckAndRevealsTheVideo) {
  // There is no hiding and no reveal timer in this list, because the video has already stopped
  // when the window shrinks.
  WindowActions checkLeaves = {kill(T::FullscreenCheck), a(K::LeaveFullscreen), a(K::LayoutVideo), a(K::FocusPage)};
  // Stopping does not leave fullscreen by itself: the flags stay set until the check that the stop
  // scheduled. A new load before that check could therefore keep the window as it is.
  run({
      {"load", load, kLoadHidden, {false, false, true, false}},
      {"check", check, kCheckEnters, {true, true, true, false}},
      {"reveal", reveal, {kill(T::VideoReveal), a(K::SetVideoHidden, false)}, {true, true, true, false}},
      {"check again", check, kCheckShows, {true, true, true, false}},
      {"stop", stop, kStop, {true, true, false, false}},
      {"check after stop", check, checkLeaves, {false, false, false, false}},
  });
}

TEST(WindowLogic, F11DuringAutomaticFullscreenStaysWindowedUntilStop) {
  // F11 sets userWindowed, and while it is set the check shows the video in the window instead of
  // entering fullscreen again. The stop clears it, so the next load goes through the automatic
  // path from the beginning.
  run({
      {"load", load, kLoadHidden, {false, false, true, false}},
      {"check", check, kCheckEnters, {true, true, true, false}},
      {"F11", userToggle, kLeavePlaying, {false, false, true, true}},
      {"check", check, kCheckShows, {false, false, true, true}},
      {"stop", stop, kStop, {false, false, false, false}},
      {"check", check, kCheckIdle, {false, false, false, false}},
      {"load again", load, kLoadHidden, {false, false, true, false}},
      {"check", check, kCheckEnters, {true, true, true, false}},
  });
}

TEST(WindowLogic, LoadInWindowTheUserChoseShowsTheVideoAtOnce) {
  // The last row ends with autoFullscreen set although the user pressed the key, which makes this
  // fullscreen one that the check after a stop may end.
  run({
      {"load", load, kLoadHidden, {false, false, true, false}},
      {"check", check, kCheckEnters, {true, true, true, false}},
      {"F11", userToggle, kLeavePlaying, {false, false, true, true}},
      // A second load while the user keeps the window: the video is shown at once.
      {"load", load, {a(K::SetVideoHidden, false), a(K::ShowVideoSurface, true), start(T::FullscreenCheck)},
       {false, false, true, true}},
      {"check", check, kCheckShows, {false, false, true, true}},
      // F11 again during playback: the user's fullscreen belongs to playback.
      {"F11", userToggle, kEnterPlaying, {true, true, true, false}},
  });
}

TEST(WindowLogic, InsetRectangleShowsTheVideoWithoutFullscreen) {
  // The video is still playing when this check leaves fullscreen, so the hiding sequence follows
  // the ended timer.
  WindowActions checkLeaves = {kill(T::FullscreenCheck)};
  checkLeaves.insert(checkLeaves.end(), kLeavePlaying.begin(), kLeavePlaying.end());
  // A check is scheduled only when the rectangle really changes: sending the same inset again
  // gives a new layout and no timer. The return to the inset is acted on by the check, not at
  // once, so the window is still fullscreen in that row.
  run({
      {"inset", inset, {a(K::LayoutVideo), start(T::FullscreenCheck)}, {false, false, false, false}},
      {"check", check, kCheckIdle, {false, false, false, false}},
      {"load", load, {a(K::SetVideoHidden, false), a(K::ShowVideoSurface, true), start(T::FullscreenCheck)},
       {false, false, true, false}},
      {"check", check, kCheckShows, {false, false, true, false}},
      {"same inset again", inset, {a(K::LayoutVideo)}, {false, false, true, false}},
      {"whole window", whole, {a(K::LayoutVideo), start(T::FullscreenCheck)}, {false, false, true, false}},
      {"check", check, kCheckEnters, {true, true, true, false}},
      {"back to inset", inset, {a(K::LayoutVideo), start(T::FullscreenCheck)}, {true, true, true, false}},
      {"check", check, checkLeaves, {false, false, true, false}},
      // Stopping with an inset resets the area to the whole window.
      {"stop", stop, {a(K::ShowVideoSurface, false), a(K::LayoutVideo), a(K::KeepAwake, false),
                      start(T::FullscreenCheck)}, {false, false, false, false}},
  });
}

TEST(WindowLogic, FullscreenByUserOrPageWithoutVideoIsNotEndedByTheCheck) {
  // Without a video there is nothing to hide, so these lists lack the first two actions of their
  // playing counterparts.
  const WindowActions enterIdle = {a(K::EnterFullscreen), a(K::LayoutVideo), a(K::FocusPage)};
  const WindowActions leaveIdle = {a(K::LeaveFullscreen), a(K::LayoutVideo), a(K::FocusPage)};
  // What protects this fullscreen from the check is that autoFullscreen stays false in every row.
  // Asking for the state the window already has returns an empty list.
  run({
      {"user enters", userToggle, enterIdle, {true, false, false, false}},
      {"check", check, kCheckIdle, {true, false, false, false}},
      {"user leaves", userToggle, leaveIdle, {false, false, false, false}},
      {"page element fullscreen", pageEnters, enterIdle, {true, false, false, false}},
      {"page again: nothing", pageEnters, {}, {true, false, false, false}},
      // A load during the page's fullscreen shows the video at once (the window is already full).
      {"load", load, {a(K::SetVideoHidden, false), a(K::ShowVideoSurface, true), start(T::FullscreenCheck)},
       {true, false, true, false}},
      {"page leaves", pageLeaves, kLeavePlaying, {false, false, true, false}},
  });
}

TEST(WindowLogic, PageFullscreenKeepsTheUserChoiceFlags) {
  ShellWindowLogic logic;
  logic.setVideoActive(true);
  logic.onFullscreenCheckTimer();
  logic.toggleFullscreenByUser();  // userWindowed
  ASSERT_TRUE(logic.userWindowed());
  // The page changes the window without touching the two flags, whereas F11 in the same situation
  // would clear userWindowed and set autoFullscreen.
  logic.setFullscreen(true);
  EXPECT_TRUE(logic.userWindowed());
  EXPECT_FALSE(logic.autoFullscreen());
  logic.setFullscreen(false);
  EXPECT_TRUE(logic.userWindowed());
}

TEST(WindowLogic, VideoRectValidity) {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  constexpr double inf = std::numeric_limits<double>::infinity();
  struct Case {
    VideoRect rect;
    bool valid;
  };
  // Position plus size may pass 1 by a thousandth, which leaves room for rounding in the page: 0.5
  // + 0.501 is accepted and 0.5 + 0.502 is not. Negative positions, sizes of zero or less, NaN and
  // infinity are refused.
  const std::vector<Case> cases = {
      {{0.5, 0.5, 0.5, 0.501}, true},  {{0.5, 0.5, 0.5, 0.502}, false}, {{0, 0, 1, 1}, true},
      {{0, 0, 1.001, 1.001}, true},    {{0, 0, 0, 0}, false},           {{0, 0, 0.5, 0}, false},
      {{-0.01, 0, 0.5, 0.5}, false},   {{0, -0.01, 0.5, 0.5}, false},   {{nan, 0, 0.5, 0.5}, false},
      {{0, 0, nan, 0.5}, false},       {{0, 0, 0.5, nan}, false},       {{0, 0, inf, 0.5}, false},
      {{0.2, 0.2, -0.1, 0.5}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isValidVideoRect(c.rect), c.valid) << c.rect.x << "," << c.rect.y << "," << c.rect.w << "," << c.rect.h;
    // A new object for each row, so a refused rectangle cannot be confused with one kept from an
    // earlier row.
    ShellWindowLogic logic;
    logic.applyVideoRect(c.rect.x, c.rect.y, c.rect.w, c.rect.h);
    EXPECT_EQ(logic.videoRect(), c.valid ? c.rect : VideoRect{});
  }
}

// Width and height are rounded on their own and then added to the rounded corner. In the second
// case 0.3333 x 1001 = 333.6 gives 334 and 0.5 x 701 = 350.5 gives 351. A rectangle with no area,
// even in one direction only, stands for the whole window.
TEST(WindowLogic, VideoSurfaceRectangleRoundsToPixels) {
  EXPECT_EQ(videoSurfaceRect({0.25, 0.5, 0.5, 0.25}, 1000, 800), (Rect{250, 400, 750, 600}));
  // trunc(f x size + 0.5) for each of x, y, width and height.
  EXPECT_EQ(videoSurfaceRect({0.1, 0.1, 0.3333, 0.5}, 1001, 701), (Rect{100, 70, 100 + 334, 70 + 351}));
  EXPECT_EQ(videoSurfaceRect({}, 1280, 720), (Rect{0, 0, 1280, 720}));
  EXPECT_EQ(videoSurfaceRect({0.2, 0.2, 0.5, 0}, 1280, 720), (Rect{0, 0, 1280, 720}));
}

TEST(WindowLogic, ClosingInFullscreenSavesThePlacementFromBefore) {
  WindowPlacement before;
  before.showCmd = kShowMaximized;
  before.normalPosition = {100, 80, 1124, 656};
  WindowPlacement current;
  current.normalPosition = {0, 0, 1920, 1080};
  // A length of 0 shows that the logic fills in the right length itself before the placement is
  // saved.
  current.length = 0;

  ShellWindowLogic logic;
  EXPECT_EQ(logic.placementToSave(current).normalPosition, current.normalPosition);
  EXPECT_EQ(logic.placementToSave(current).length, kPlacementLength);

  // A host that could not read the placement on entering: the current one is saved, never an
  // empty rectangle that would open a window of no size.
  ShellWindowLogic forgetful;
  forgetful.setFullscreen(true);
  EXPECT_EQ(forgetful.placementToSave(current).normalPosition, current.normalPosition);

  logic.setVideoActive(true);
  for (const WindowAction& action : logic.onFullscreenCheckTimer()) {
    // The logic only hands back the action, so the placement has to be remembered while the real
    // window still has its old size, before the host carries the action out.
    if (action.kind == K::EnterFullscreen) logic.rememberPlacement(before);  // as the host does
  }
  ASSERT_TRUE(logic.fullscreen());
  EXPECT_EQ(logic.placementToSave(current), before);
}

TEST(WindowLogic, DestroyReleasesKeepAwake) {
  ShellWindowLogic logic;
  // Keep-awake is released even though no video was ever started, so closing does not depend on
  // the playback state.
  EXPECT_EQ(describe(logic.onDestroy()), describe({a(K::KeepAwake, false)}));
}

}  // namespace
}  // namespace ixo
