/*
 * Creates the main window with its child video window and turns messages and outside commands into
 * changes on screen. Timers, page events and commands ask logic_ what to do; it answers with a
 * list of actions, and apply() carries them out in order on the windows, the page and the hooks.
 * registerClasses() has to run before create(), and create() before restorePlacement(), which
 * first shows the window. Tasks posted to ui_ come back as messages and run on the window's
 * thread. Closing runs once, in a fixed order that ends with the window itself.
 */
#include "platform/windows/main_window_win.h"

#include <dwmapi.h>

#include <memory>

#include "common/log.h"
#include "common/shell_constants.h"
#include "shell/media_keys.h"
#include "shell/placement.h"
#include "shell/window_sizing.h"

namespace ixo::winhost {
namespace {

constexpr DWORD kDwmDarkMode = 20;      // DWMWA_USE_IMMERSIVE_DARK_MODE
constexpr DWORD kDwmCaptionColor = 35;  // DWMWA_CAPTION_COLOR
// WS_CLIPCHILDREN keeps the parent's background painting off the video child.
constexpr DWORD kMainStyle = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;  // 0x02CF0000
constexpr LONG kFrameBits = 0x00CF0000;  // caption, system menu, sizing border, boxes

WindowPlacement fromWin32(const WINDOWPLACEMENT& p) {
  WindowPlacement w;
  w.flags = p.flags;
  w.showCmd = p.showCmd;
  w.minPosition = {p.ptMinPosition.x, p.ptMinPosition.y};
  w.maxPosition = {p.ptMaxPosition.x, p.ptMaxPosition.y};
  w.normalPosition = {p.rcNormalPosition.left, p.rcNormalPosition.top, p.rcNormalPosition.right,
                      p.rcNormalPosition.bottom};
  return w;
}

// The length is not part of the portable form, so it is filled in here: SetWindowPlacement fails
// without it.
WINDOWPLACEMENT toWin32(const WindowPlacement& w) {
  WINDOWPLACEMENT p{};
  p.length = sizeof p;
  p.flags = w.flags;
  p.showCmd = w.showCmd;
  p.ptMinPosition = {w.minPosition.x, w.minPosition.y};
  p.ptMaxPosition = {w.maxPosition.x, w.maxPosition.y};
  p.rcNormalPosition = {w.normalPosition.left, w.normalPosition.top, w.normalPosition.right,
                        w.normalPosition.bottom};
  return p;
}

WINDOWPLACEMENT currentPlacement(HWND hwnd) {
  WINDOWPLACEMENT p{};
  p.length = sizeof p;
  GetWindowPlacement(hwnd, &p);
  return p;
}

// ES_CONTINUOUS makes the request last until the next call; sent alone it withdraws the other two.
// The request belongs to the calling thread, so on and off must come from the same one.
void keepAwake(bool on) {
  SetThreadExecutionState(on ? (ES_CONTINUOUS | ES_SYSTEM_REQUIRED | ES_DISPLAY_REQUIRED) : ES_CONTINUOUS);
}

}  // namespace

MainWindow::MainWindow(HINSTANCE instance, std::filesystem::path placementFile)
    : instance_(instance), placementFile_(std::move(placementFile)) {}

void MainWindow::registerClasses(HINSTANCE instance) {
  WNDCLASSEXW main{};
  main.cbSize = sizeof main;
  main.lpfnWndProc = windowProc;
  main.hInstance = instance;
  main.hIcon = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(1), IMAGE_ICON, 0, 0, LR_DEFAULTSIZE));
  main.hIconSm = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(1), IMAGE_ICON,
                                               GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
  main.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  // The system frees a registered class's background brush itself, so nothing here deletes it.
  main.hbrBackground = CreateSolidBrush(kBackground);
  main.lpszClassName = kMainClass;
  RegisterClassExW(&main);

  WNDCLASSEXW video{};
  video.cbSize = sizeof video;
  video.lpfnWndProc = DefWindowProcW;
  video.hInstance = instance;
  video.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  video.lpszClassName = kVideoClass;
  RegisterClassExW(&video);
}

bool MainWindow::create() {
  RECT work{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  const Rect r = initialWindowRect({work.left, work.top, work.right, work.bottom});
  const std::wstring title(kAppTitle, kAppTitle + std::char_traits<char>::length(kAppTitle));
  // The last argument carries this object to windowProc, which stores it during WM_NCCREATE. So
  // hwnd_ is already set while creation messages are handled, before this call returns, and the
  // handlers must cope with video_ and page_ still null.
  hwnd_ = CreateWindowExW(0, kMainClass, title.c_str(), kMainStyle, r.left, r.top, r.width(), r.height(), nullptr,
                          nullptr, instance_, this);
  if (!hwnd_) return false;
  BOOL dark = TRUE;
  DwmSetWindowAttribute(hwnd_, kDwmDarkMode, &dark, sizeof dark);
  COLORREF caption = kBackground;
  DwmSetWindowAttribute(hwnd_, kDwmCaptionColor, &caption, sizeof caption);

  RECT client{};
  GetClientRect(hwnd_, &client);
  // Created without WS_VISIBLE: it stays hidden until a ShowVideoSurface action. WS_DISABLED lets
  // mouse input fall through to the parent instead of stopping at the video.
  video_ = CreateWindowExW(WS_EX_NOPARENTNOTIFY, kVideoClass, L"", WS_CHILD | WS_DISABLED, 0, 0, client.right,
                           client.bottom, hwnd_, nullptr, instance_, nullptr);
  // A message carries only numbers, so the task moves to the heap and its address travels in
  // lParam. Once posted it belongs to the WM_UI_TASK case, which runs and frees it.
  ui_ = UiQueue([hwnd = hwnd_](UiQueue::Task task) {
    auto* owned = new UiQueue::Task(std::move(task));
    if (PostMessageW(hwnd, WM_UI_TASK, 0, reinterpret_cast<LPARAM>(owned))) return true;
    delete owned;  // not posted (the window is gone): the sender frees it
    return false;
  });
  return true;
}

void MainWindow::restorePlacement(int showCommand) {
  // The check answers true only for a rectangle that meets a monitor. With a single screen 1920
  // wide, a window saved at left 1920 and right 3000 meets none, since the screen's right edge is
  // exclusive.
  const auto saved = readPlacementFile(placementFile_, [](const Rect& rect) {
    const RECT rc{rect.left, rect.top, rect.right, rect.bottom};
    return MonitorFromRect(&rc, MONITOR_DEFAULTTONULL) != nullptr;
  });
  bool applied = false;
  if (saved) {
    const WINDOWPLACEMENT p = toWin32(*saved);
    applied = SetWindowPlacement(hwnd_, &p) != FALSE;
  }
  // SetWindowPlacement also shows the window through its showCmd, so a separate ShowWindow is
  // needed only when no placement was applied.
  if (!applied) ShowWindow(hwnd_, initialShowCommand(showCommand));
  UpdateWindow(hwnd_);
}

// The text is passed twice: the first call works out the actions, and apply() needs the same text
// again if one of them is PostToPage.
void MainWindow::deliverEvent(const std::string& json) {
  apply(deliverPageEvent(hooks_, logic_, json, page_ != nullptr), &json);
}

GeomInfo MainWindow::geom() const {
  RECT client{}, surface{};
  GetClientRect(hwnd_, &client);
  GetWindowRect(video_, &surface);
  // The null source means screen coordinates, and the RECT is converted as two points. With the
  // client area starting at (100, 130), a surface at (100, 130, 1380, 850) becomes (0, 0, 1280,
  // 720).
  MapWindowPoints(nullptr, hwnd_, reinterpret_cast<POINT*>(&surface), 2);
  const Rect r{surface.left, surface.top, surface.right, surface.bottom};
  return geomFromWindow(logic_, r, client.right, client.bottom, IsWindowVisible(video_) != FALSE);
}

// hwnd_ keeps its value after the window is destroyed, and a null handle would post to the thread
// instead; the queue is open just while the window can take the message.
void MainWindow::requestClose() {
  if (ui_.isOpen()) PostMessageW(hwnd_, WM_CLOSE, 0, 0);
}

LRESULT CALLBACK MainWindow::windowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NCCREATE) {
    auto* self = static_cast<MainWindow*>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams);
    self->hwnd_ = hwnd;
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<MainWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  // Some messages, such as the first WM_GETMINMAXINFO, come before WM_NCCREATE, when no object is
  // stored yet; they get the default handling.
  return self ? self->handle(msg, wp, lp) : DefWindowProcW(hwnd, msg, wp, lp);
}

LRESULT MainWindow::handle(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_DESTROY:
      // The queue closes first, so no new task is accepted for a window that is going away; the
      // last actions then run while hwnd_ is still valid.
      ui_.close();
      apply(logic_.onDestroy());
      PostQuitMessage(0);
      return 0;
    case WM_MOVE:
    case WM_MOVING:
      if (page_) page_->parentMoved();
      break;
    case WM_SIZE:
      // A minimised window has an empty client area; skipping it keeps the last useful layout.
      if (wp != SIZE_MINIMIZED) layoutVideo();
      return 0;
    case WM_SETFOCUS:
      if (page_) page_->focus();
      return 0;
    case WM_CLOSE:
      close();
      return 0;
    case WM_QUERYENDSESSION:
      // Agrees without closing anything, because another program may still refuse the end of the
      // session; WM_ENDSESSION tells whether it really happens.
      return TRUE;
    case WM_ENDSESSION:
      // The session ends (log-off, shut-down): close as the user would, then let the host stop
      // the rest before the system ends the process. What matters most goes first, in case the
      // system ends it early: the placement, then the log line, then the rest within the
      // session-end budget.
      if (wp) {
        // Set before close(), because stopPlayer() reads it to choose the 1000 ms limit instead of
        // 4000 ms. If a close is already under way, close() returns at once and sessionEnd_ still
        // runs.
        sessionEnding_ = true;
        savePlacement();
        logMessage("session Windows terminee : fermeture");
        close();
        if (sessionEnd_) sessionEnd_();
      }
      return 0;
    case WM_GETMINMAXINFO: {
      const Size min = minimumWindowSize(static_cast<int>(GetDpiForWindow(hwnd_)));
      auto* info = reinterpret_cast<MINMAXINFO*>(lp);
      info->ptMinTrackSize = {min.width, min.height};
      return 0;
    }
    case WM_DPICHANGED: {
      const RECT* r = reinterpret_cast<const RECT*>(lp);
      // lParam holds the rectangle the system suggests for the new DPI; using it keeps the
      // window's apparent size when it moves between monitors.
      SetWindowPos(hwnd_, nullptr, r->left, r->top, r->right - r->left, r->bottom - r->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_TIMER:
      if (wp == kTimerFullscreenCheckId) {
        apply(logic_.onFullscreenCheckTimer());
        return 0;
      }
      if (wp == kTimerVideoRevealId) {
        apply(logic_.onVideoRevealTimer());
        return 0;
      }
      break;
    case WM_APPCOMMAND:
      // Media keys and headset buttons. What does nothing here, and every other command, goes on
      // to the system (and so to other players).
      if (const auto request = mediaRequestForAppCommand(static_cast<unsigned>(GET_APPCOMMAND_LPARAM(lp)))) {
        if (mediaRequest(*request)) return TRUE;
      }
      break;
    case WM_UI_TASK: {
      // Takes ownership before running, so the task is freed on every way out. An empty function
      // is skipped, since calling it would throw.
      std::unique_ptr<UiQueue::Task> task(reinterpret_cast<UiQueue::Task*>(lp));
      if (*task) (*task)();
      return 0;
    }
    default:
      break;
  }
  return DefWindowProcW(hwnd_, msg, wp, lp);
}

// eventJson is set only by deliverEvent(); for other callers it is null and a PostToPage action
// does nothing.
void MainWindow::apply(const WindowActions& actions, const std::string* eventJson) {
  for (const WindowAction& a : actions) {
    switch (a.kind) {
      case WindowActionKind::SetVideoHidden:
        // Not once closing has begun: the player is shut down on a thread of its own.
        if (hooks_ && !closing_) hooks_->setVideoHidden(a.flag);
        break;
      case WindowActionKind::ShowVideoSurface:
        // SW_SHOWNA shows the surface without activating it, so the keyboard focus stays where it
        // is.
        if (video_) ShowWindow(video_, a.flag ? SW_SHOWNA : SW_HIDE);
        break;
      case WindowActionKind::StartTimer:
        // The timer repeats until it is killed, and starting one that already runs restarts its
        // period.
        SetTimer(hwnd_, timerId(a.timer), timerPeriodMs(a.timer), nullptr);
        break;
      case WindowActionKind::KillTimer:
        KillTimer(hwnd_, timerId(a.timer));
        break;
      case WindowActionKind::EnterFullscreen:
        enterFullscreen();
        break;
      case WindowActionKind::LeaveFullscreen:
        leaveFullscreen();
        break;
      case WindowActionKind::LayoutVideo:
        layoutVideo();
        break;
      case WindowActionKind::FocusPage:
        // Focus moves to the page only when this window is in front, so an action cannot pull the
        // keyboard away from another program.
        if (page_ && GetForegroundWindow() == hwnd_) page_->focus();
        break;
      case WindowActionKind::KeepAwake:
        keepAwake(a.flag);
        break;
      case WindowActionKind::PostToPage:
        if (page_ && eventJson) page_->postJson(*eventJson);
        break;
    }
  }
}

void MainWindow::enterFullscreen() {
  // Style and placement must be read before anything changes, as leaveFullscreen() puts back
  // exactly these values. logic_ gets the placement too, for a close during fullscreen.
  savedStyle_ = GetWindowLongW(hwnd_, GWL_STYLE);
  savedPlacement_ = currentPlacement(hwnd_);
  logic_.rememberPlacement(fromWin32(savedPlacement_));
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  GetMonitorInfoW(MonitorFromWindow(hwnd_, MONITOR_DEFAULTTONEAREST), &monitor);
  // Only the frame bits go. A visible window with style 0x12CF0000 becomes 0x12000000, keeping
  // WS_VISIBLE and WS_CLIPCHILDREN.
  SetWindowLongW(hwnd_, GWL_STYLE, savedStyle_ & ~kFrameBits);
  const RECT& m = monitor.rcMonitor;
  // Covers rcMonitor, the whole screen including the taskbar's strip. SWP_FRAMECHANGED is what
  // makes the system apply the new style to the frame.
  SetWindowPos(hwnd_, HWND_TOP, m.left, m.top, m.right - m.left, m.bottom - m.top,
               SWP_FRAMECHANGED | SWP_NOOWNERZORDER);
}

// Needs an earlier enterFullscreen(), which fills both saved values. The style comes back first so
// that the placement is applied to a framed window; the last call moves nothing and only has the
// frame recomputed.
void MainWindow::leaveFullscreen() {
  SetWindowLongW(hwnd_, GWL_STYLE, savedStyle_);
  SetWindowPlacement(hwnd_, &savedPlacement_);
  SetWindowPos(hwnd_, nullptr, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED | SWP_NOOWNERZORDER);
}

void MainWindow::layoutVideo() {
  RECT client{};
  GetClientRect(hwnd_, &client);
  if (video_) {
    const Rect r = logic_.videoSurfaceRect(client.right, client.bottom);
    MoveWindow(video_, r.left, r.top, r.width(), r.height(), TRUE);
  }
  if (page_) page_->setBounds(client);
}

// Saves the placement (the one from before fullscreen while in fullscreen), hides the window,
// stops the player while its video window still exists, closes the page, destroys the window.
// Once: messages answered while the player stops may ask to close again.
void MainWindow::close() {
  if (closing_) return;
  closing_ = true;
  savePlacement();
  ShowWindow(hwnd_, SW_HIDE);
  stopPlayer();
  if (page_) page_->close();
  // WM_DESTROY is handled inside this call, so the queue is closed and the quit message posted by
  // the time it returns.
  DestroyWindow(hwnd_);
}

// Once, while the window is still where the user left it.
void MainWindow::savePlacement() {
  // A session end saves first and then calls close(), which asks again; the second request stops
  // here.
  if (placementSaved_) return;
  placementSaved_ = true;
  writePlacementFile(placementFile_, logic_.placementToSave(fromWin32(currentPlacement(hwnd_))));
}

// The player's shutdown may need this thread to answer libVLC's video output while it takes its
// window down: wait for it while answering, within a limit, then go on closing without it.
void MainWindow::stopPlayer() {
  if (!hooks_) return;
  const DWORD limitMs = sessionEnding_ ? kSessionEndPlayerLimitMs : kPlayerStopLimitMs;
  // The job stays in a member so that waitForPlayerStop() can go on waiting after an overrun. It
  // holds a plain copy of the hooks pointer, so the hooks must outlive the job. closing_ is
  // already true here, which keeps apply() from calling the player meanwhile.
  playerStop_ = std::make_unique<BackgroundJob>([hooks = hooks_] { hooks->shutdownPlayer(); });
  if (!playerStop_->waitPumping(limitMs))
    logMessage("lecteur : arret trop long (plus de %lu ms), fermeture sans l'attendre",
               static_cast<unsigned long>(limitMs));
}

bool MainWindow::waitForPlayerStop(DWORD limitMs) { return !playerStop_ || playerStop_->waitPumping(limitMs); }

}  // namespace ixo::winhost
