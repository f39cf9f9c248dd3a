/*
 * Decides what the main window does about fullscreen, video visibility and keep-awake, without
 * touching the system itself. Each input updates the state and returns a list of actions for the
 * host, whose order matters. Video changes do not switch fullscreen directly: they start the check
 * timer, whose handler compares the state at that moment and enters or leaves. Two flags carry the
 * user's choice between calls: userWindowed_ holds back automatic entry, and autoFullscreen_
 * allows automatic exit.
 */
#include "shell/window_logic.h"

#include <string>

#include "common/log.h"
#include "common/redact.h"

namespace ixo {
namespace {

// The timer slot is mere filler here; startTimer and killTimer set it with meaning.
WindowAction act(WindowActionKind kind, bool flag = false) { return {kind, flag, WindowTimer::FullscreenCheck}; }
WindowAction startTimer(WindowTimer timer) { return {WindowActionKind::StartTimer, false, timer}; }
WindowAction killTimer(WindowTimer timer) { return {WindowActionKind::KillTimer, false, timer}; }

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// trunc(fraction x size + 0.5), the pixel rounding of the video area.
std::int32_t scale(double fraction, int size) { return static_cast<std::int32_t>(fraction * size + 0.5); }

}  // namespace

unsigned timerId(WindowTimer timer) {
  return timer == WindowTimer::FullscreenCheck ? kTimerFullscreenCheckId : kTimerVideoRevealId;
}

unsigned timerPeriodMs(WindowTimer timer) { return timer == WindowTimer::FullscreenCheck ? 300 : 250; }

// The 1.001 leaves room for rounding in the page's fractions: 0.7 + 0.3003 passes, 0.5 + 0.6 does
// not.
bool isValidVideoRect(const VideoRect& r) {
  // Written so that every comparison with a NaN fails the test.
  return r.w > 0 && r.h > 0 && r.x >= 0 && r.y >= 0 && r.x + r.w <= 1.001 && r.y + r.h <= 1.001;
}

// Position and size are rounded separately, then added: in a client width of 1920, x 0.25 and w
// 0.5 give left 480 and right 480 + 960 = 1440.
Rect videoSurfaceRect(const VideoRect& r, int cw, int ch) {
  if (!(r.w > 0 && r.h > 0)) return {0, 0, cw, ch};
  const std::int32_t x = scale(r.x, cw), y = scale(r.y, ch);
  return {x, y, x + scale(r.w, cw), y + scale(r.h, ch)};
}

WindowActions ShellWindowLogic::deliverEvent(std::string_view json, bool pageExists) {
  WindowActions actions;
  if (contains(json, "\"ev\":\"state\"")) {
    // Awake only while an active video plays; a state event without "paused":false releases it.
    actions.push_back(act(WindowActionKind::KeepAwake, contains(json, "\"paused\":false") && videoActive_));
  } else if (contains(json, "\"ev\":\"error\"") || contains(json, "\"ev\":\"ended\"")) {
    actions.push_back(act(WindowActionKind::KeepAwake, false));
    logMessage("lecteur : %s", redactUrls(json).c_str());
  }
  // Without a page the event still has its keep-awake and log effects; only the posting is left
  // out.
  if (pageExists) actions.push_back(act(WindowActionKind::PostToPage));
  return actions;
}

// Does nothing when the state already matches. The video is hidden before the window changes and
// laid out after it. Leaving clears autoFullscreen_, but entering does not set it: callers do that
// after this call.
WindowActions ShellWindowLogic::setFullscreen(bool on) {
  WindowActions actions;
  if (on == fullscreen_) return actions;
  if (videoActive_) {
    // Keep the video hidden while the window changes size; the reveal timer shows it again.
    actions.push_back(act(WindowActionKind::SetVideoHidden, true));
    actions.push_back(startTimer(WindowTimer::VideoReveal));
  }
  if (on) {
    actions.push_back(act(WindowActionKind::EnterFullscreen));
  } else {
    actions.push_back(act(WindowActionKind::LeaveFullscreen));
    autoFullscreen_ = false;
  }
  fullscreen_ = on;
  actions.push_back(act(WindowActionKind::LayoutVideo));
  actions.push_back(act(WindowActionKind::FocusPage));
  return actions;
}

WindowActions ShellWindowLogic::toggleFullscreenByUser() {
  // Read first, because setFullscreen changes fullscreen_.
  const bool was = fullscreen_;
  WindowActions actions = setFullscreen(!was);
  if (was) {
    autoFullscreen_ = false;
    // Leaving during a video is remembered, or the next check would put the window back into
    // fullscreen. Without a video there is nothing to remember.
    userWindowed_ = videoActive_;
  } else {
    // Fullscreen chosen during a video also ends with that video; chosen without one, it stays
    // until the user leaves it.
    autoFullscreen_ = videoActive_;
    userWindowed_ = false;
  }
  return actions;
}

WindowActions ShellWindowLogic::setVideoActive(bool on) {
  WindowActions actions;
  videoActive_ = on;
  if (on) {
    // A full-window video starting in a normal window stays hidden: the check that follows
    // enters fullscreen and the reveal timer shows it at its final size.
    const bool hide = videoRect_.w <= 0 && !userWindowed_ && !fullscreen_;
    actions.push_back(act(WindowActionKind::SetVideoHidden, hide));
    actions.push_back(act(WindowActionKind::ShowVideoSurface, !hide));
  } else {
    actions.push_back(act(WindowActionKind::ShowVideoSurface, false));
    if (videoRect_.w > 0) {
      videoRect_ = {};
      actions.push_back(act(WindowActionKind::LayoutVideo));
    }
    actions.push_back(act(WindowActionKind::KeepAwake, false));
    // The user's choice of a window lasts for one video; the next may enter fullscreen by itself
    // again.
    userWindowed_ = false;
  }
  // The delay bridges a quick change of stream: if a full-window video is active again when the
  // check runs, fullscreen is kept.
  actions.push_back(startTimer(WindowTimer::FullscreenCheck));
  return actions;
}

WindowActions ShellWindowLogic::applyVideoRect(double x, double y, double w, double h) {
  WindowActions actions;
  const bool wasInset = videoRect_.w > 0;
  const VideoRect rect{x, y, w, h};
  // An invalid rectangle becomes the empty one, which means the whole client area.
  videoRect_ = isValidVideoRect(rect) ? rect : VideoRect{};
  actions.push_back(act(WindowActionKind::LayoutVideo));
  // Only a change between inset and full window can affect fullscreen; moving or resizing an inset
  // just needs a new layout.
  if (wasInset != (videoRect_.w > 0)) actions.push_back(startTimer(WindowTimer::FullscreenCheck));
  return actions;
}

WindowActions ShellWindowLogic::onFullscreenCheckTimer() {
  // Stopped first, so that one start gives one check.
  WindowActions actions{killTimer(WindowTimer::FullscreenCheck)};
  const bool framed = !videoActive_ || videoRect_.w > 0;  // no active video fills the window
  WindowActions more;
  if (!framed && !fullscreen_ && !userWindowed_) {
    more = setFullscreen(true);
    // Set after setFullscreen, so that the branch below may later undo this entry.
    autoFullscreen_ = true;
    logMessage("plein ecran : lecture");
  } else if (framed && fullscreen_ && autoFullscreen_) {
    more = setFullscreen(false);
    logMessage("plein ecran : fin (hors lecteur)");
  } else if (videoActive_) {
    // Fullscreen stays as it is, so a video hidden earlier is shown now and the pending reveal is
    // no longer needed.
    more = {killTimer(WindowTimer::VideoReveal), act(WindowActionKind::SetVideoHidden, false)};
  }
  actions.insert(actions.end(), more.begin(), more.end());
  return actions;
}

WindowActions ShellWindowLogic::onVideoRevealTimer() {
  return {killTimer(WindowTimer::VideoReveal), act(WindowActionKind::SetVideoHidden, false)};
}

WindowActions ShellWindowLogic::onDestroy() { return {act(WindowActionKind::KeepAwake, false)}; }

WindowPlacement ShellWindowLogic::placementToSave(const WindowPlacement& current) const {
  // In fullscreen the current placement describes the fullscreen window, so the one saved earlier
  // is preferred if it exists.
  WindowPlacement placement = fullscreen_ && savedPlacement_ ? *savedPlacement_ : current;
  placement.length = kPlacementLength;
  return placement;
}

}  // namespace ixo
