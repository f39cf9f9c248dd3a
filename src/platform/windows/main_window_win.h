// The main window "DivErWindow" and its video child "DivErVideo": the window procedure, the
// shell messages, and the Win32 side of the window logic's actions (src/shell/window_logic.h).
// UI thread only, except postToUiThread(), which any thread may call.
#pragma once
#include <windows.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "common/event_poster.h"
#include "common/ui_queue.h"
#include "platform/windows/background_job_win.h"
#include "shell/window_hooks.h"
#include "shell/window_logic.h"
#include "web/geom_event.h"

namespace ixo::winhost {

// A task of the window's UiQueue (page events, finished page-relay requests, ...): lParam owns a
// heap std::function<void()>, run and freed by the window procedure.
inline constexpr UINT WM_UI_TASK = WM_APP + 2;

inline constexpr wchar_t kMainClass[] = L"DivErWindow";
inline constexpr wchar_t kVideoClass[] = L"DivErVideo";
inline constexpr COLORREF kBackground = 0x281512;  // red 18, green 21, blue 40

// What the window asks of the page (the WebView2 controller); absent until the page exists.
class PageHost {
 public:
  virtual ~PageHost() = default;
  virtual void postJson(const std::string& json) = 0;
  virtual void focus() = 0;                  // MoveFocus, programmatic reason
  virtual void setBounds(const RECT& client) = 0;
  virtual void parentMoved() = 0;            // NotifyParentWindowPositionChanged
  virtual void close() = 0;                  // closes the controller
};

// How long closing waits for the player's shutdown before it finishes without it. When the
// Windows session ends, the system ends a process whose windows are hidden about 5 s after
// WM_ENDSESSION: the whole closing then keeps within about 3 s, the player's part within 1 s.
inline constexpr DWORD kPlayerStopLimitMs = 4000;
inline constexpr DWORD kSessionEndPlayerLimitMs = 1000;

class MainWindow {
 public:
  MainWindow(HINSTANCE instance, std::filesystem::path placementFile);
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  static void registerClasses(HINSTANCE instance);
  // Creates both windows at the first-start size and place (not shown yet). False on failure.
  bool create();
  // Applies fenetre.bin when it can be trusted, else shows the window with the show command.
  void restorePlacement(int showCommand);

  HWND hwnd() const { return hwnd_; }
  HWND videoHwnd() const { return video_; }
  // The rest of the shell once it exists (shell/window_hooks.h); it outlives the window's use.
  void setHooks(WindowHooks* hooks) { hooks_ = hooks; }
  // The Windows session ends (WM_ENDSESSION): after the window's own closing, the host stops the
  // rest and closes the log before the message returns (the process may end at any moment after).
  void setSessionEnd(std::function<void()> finish) { sessionEnd_ = std::move(finish); }
  // The page once it exists (laid out over the client area at once); nullptr when it is gone.
  void setPage(PageHost* page) {
    page_ = page;
    if (page_ && hwnd_) layoutVideo();
  }

  // The window's queue (common/ui_queue.h): open from create() until the window is destroyed.
  const UiQueue& ui() const { return ui_; }
  // A page event reached the UI thread (through ui()'s poster): shell/window_hooks.h's
  // deliverPageEvent, then its actions.
  void deliverEvent(const std::string& json);
  bool postToUiThread(std::function<void()> task) { return ui_.post(std::move(task)); }
  // UI thread: closes like the title bar, from the message loop.
  void requestClose();
  // After closing: waits up to limitMs more (answering sent messages) for a player shutdown that
  // overran its limit. True when it has finished, or never started.
  bool waitForPlayerStop(DWORD limitMs);

  // The bridge's window commands.
  void setFullscreen(bool on) { apply(logic_.setFullscreen(on)); }
  void toggleFullscreenByUser() { apply(logic_.toggleFullscreenByUser()); }
  void setVideoActive(bool on) { apply(logic_.setVideoActive(on)); }
  void applyVideoRect(double x, double y, double w, double h) { apply(logic_.applyVideoRect(x, y, w, h)); }
  const ShellWindowLogic& logic() const { return logic_; }
  // The video window's place in client coordinates, for "geom".
  GeomInfo geom() const;
  // A media key or application command; false when it did nothing here (nothing plays, no
  // next item...), so that the system may give it to another program.
  bool mediaRequest(const MediaRequest& request) { return hooks_ && hooks_->mediaRequest(request); }

 private:
  static LRESULT CALLBACK windowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  LRESULT handle(UINT msg, WPARAM wp, LPARAM lp);
  void apply(const WindowActions& actions, const std::string* eventJson = nullptr);
  void enterFullscreen();
  void leaveFullscreen();
  void layoutVideo();
  void close();
  void savePlacement();
  void stopPlayer();

  const HINSTANCE instance_;
  const std::filesystem::path placementFile_;
  HWND hwnd_ = nullptr;
  HWND video_ = nullptr;
  UiQueue ui_;  // closed until create(), and again once the window is destroyed
  PageHost* page_ = nullptr;
  WindowHooks* hooks_ = nullptr;
  std::function<void()> sessionEnd_;
  bool closing_ = false;
  bool placementSaved_ = false;
  bool sessionEnding_ = false;
  std::unique_ptr<BackgroundJob> playerStop_;
  ShellWindowLogic logic_;
  LONG savedStyle_ = 0;
  WINDOWPLACEMENT savedPlacement_{};
};

}  // namespace ixo::winhost
