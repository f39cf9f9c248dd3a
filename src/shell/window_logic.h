// The main window's decisions, shared by both hosts: page-event delivery and keep-awake, the
// video area, borderless fullscreen (automatic around playback, by the user, by the page).
//
// ShellWindowLogic holds the window and video flags and returns, for each input, the actions
// the host carries out in order. It never calls an OS. UI thread only.
//
// Host duties per action:
//   SetVideoHidden(flag)    Player::setVideoHidden(flag)
//   ShowVideoSurface(flag)  show the video surface without activating it (true) or hide it
//   StartTimer(timer)       start, or restart, that one-shot timer for timerPeriodMs(timer); when
//                           it fires call onFullscreenCheckTimer() / onVideoRevealTimer()
//   KillTimer(timer)        stop it
//   EnterFullscreen         give the current placement to rememberPlacement() (Win32: also keep
//                           the window style), then go borderless over the nearest monitor's
//                           whole rectangle, on top
//   LeaveFullscreen         restore the style and placement from before fullscreen
//   LayoutVideo             place the video surface at videoSurfaceRect(clientW, clientH) and
//                           the page over the whole client area
//   FocusPage               when the page exists and the main window is the foreground
//                           window, move the focus into the page
//   KeepAwake(flag)         true: keep the system and the display on; false: release that
//   PostToPage              post the event text to the page
#pragma once
#include <optional>
#include <string_view>
#include <vector>

#include "shell/geometry.h"
#include "shell/placement.h"

namespace ixo {

enum class WindowTimer { FullscreenCheck, VideoReveal };

// Timer ids of the main window (Win32 SetTimer ids) and their one-shot periods.
inline constexpr unsigned kTimerFullscreenCheckId = 19270;  // 0x4B46
inline constexpr unsigned kTimerVideoRevealId = 19271;      // 0x4B47
unsigned timerId(WindowTimer timer);
unsigned timerPeriodMs(WindowTimer timer);  // 300 / 250

enum class WindowActionKind {
  SetVideoHidden,
  ShowVideoSurface,
  StartTimer,
  KillTimer,
  EnterFullscreen,
  LeaveFullscreen,
  LayoutVideo,
  FocusPage,
  KeepAwake,
  PostToPage,
};

struct WindowAction {
  WindowActionKind kind;
  bool flag = false;                          // SetVideoHidden, ShowVideoSurface, KeepAwake
  WindowTimer timer = WindowTimer::FullscreenCheck;  // StartTimer, KillTimer
  friend bool operator==(const WindowAction&, const WindowAction&) = default;
};
using WindowActions = std::vector<WindowAction>;

// Whether the video rectangle the page gives is usable: w > 0, h > 0, x >= 0, y >= 0,
// x + w <= 1.001, y + h <= 1.001; any NaN makes it unusable.
bool isValidVideoRect(const VideoRect& rect);

// The video surface inside a client area of cw x ch: the fractional rectangle rounded to pixels
// when it has a width and a height, otherwise the whole client area.
Rect videoSurfaceRect(const VideoRect& rect, int cw, int ch);

class ShellWindowLogic {
 public:
  bool fullscreen() const { return fullscreen_; }
  bool autoFullscreen() const { return autoFullscreen_; }
  bool videoActive() const { return videoActive_; }
  bool userWindowed() const { return userWindowed_; }
  const VideoRect& videoRect() const { return videoRect_; }
  Rect videoSurfaceRect(int cw, int ch) const { return ixo::videoSurfaceRect(videoRect_, cw, ch); }

  // A page event reached the UI thread. "state" events set or release keep-awake; "error" and
  // "ended" release it and are logged ("lecteur : ..." with addresses shortened); the event goes
  // to the page only when the page exists (otherwise it is dropped).
  WindowActions deliverEvent(std::string_view eventJson, bool pageExists);

  // Enters (true) or leaves (false) borderless fullscreen; nothing when already there. Also the
  // page's own element fullscreen, which leaves autoFullscreen and userWindowed alone.
  WindowActions setFullscreen(bool on);
  // The "fullscreen" command, F11 and Alt+Enter.
  WindowActions toggleFullscreenByUser();
  // "load" (true) and "stop" (false).
  WindowActions setVideoActive(bool on);
  // "setVideoRect": an unusable rectangle means the whole client area.
  WindowActions applyVideoRect(double x, double y, double w, double h);

  WindowActions onFullscreenCheckTimer();
  WindowActions onVideoRevealTimer();
  // The main window is being destroyed: release keep-awake.
  WindowActions onDestroy();

  // The placement taken when fullscreen was entered (see EnterFullscreen).
  void rememberPlacement(const WindowPlacement& placement) { savedPlacement_ = placement; }
  // What closing saves to fenetre.bin: the window before fullscreen while in fullscreen,
  // otherwise (or when none was remembered) the current placement. The length field is always 44.
  WindowPlacement placementToSave(const WindowPlacement& current) const;

 private:
  bool fullscreen_ = false;
  bool autoFullscreen_ = false;
  bool videoActive_ = false;
  bool userWindowed_ = false;
  VideoRect videoRect_;
  std::optional<WindowPlacement> savedPlacement_;
};

}  // namespace ixo
