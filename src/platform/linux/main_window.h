// The main window: a GtkWindow holding an overlay with the video surface below and the page
// above. It carries out what ShellWindowLogic decides (fullscreen, video area, timers,
// keep-awake, page events), saves and restores the placement, and runs the close sequence.
// UI thread only, except isForeground().
#pragma once
#include <gtk/gtk.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "common/ui_queue.h"
#include "platform/linux/keep_awake_linux.h"
#include "platform/linux/page_layer_cache.h"
#include "platform/linux/video_surface.h"
#include "shell/placement.h"
#include "shell/window_hooks.h"
#include "shell/window_logic.h"
#include "web/geom_event.h"

namespace ixo::gtkhost {

// What the window asks of the page (the WebKitGTK view); absent until the page exists.
class PageHost {
 public:
  virtual ~PageHost() = default;
  virtual GtkWidget* widget() const = 0;
  virtual void postJson(const std::string& json) = 0;
  virtual void focus() = 0;
  virtual void close() = 0;  // the window is closing
};

class MainWindow {
 public:
  explicit MainWindow(std::filesystem::path placementFile);
  ~MainWindow();
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  GtkWindow* window() const { return window_; }
  VideoSurface& video() { return video_; }
  // The rest of the shell once it exists (shell/window_hooks.h); it outlives the window's use.
  void setHooks(WindowHooks* hooks) { hooks_ = hooks; }
  // Puts the page above the video surface, filling the client area.
  void setPage(PageHost* page);

  // Sizes the window from the primary monitor's work area, restores fenetre.bin when it can
  // be trusted, and shows the window.
  void show();
  // Brings the window to the front (a second start asked for it).
  void present();

  // Shell operations (bridge, keys, page policies).
  void deliverEvent(const std::string& json);
  void setFullscreen(bool on);
  void toggleFullscreenByUser();
  void setVideoActive(bool on);
  void applyVideoRect(double x, double y, double w, double h);
  GeomInfo geom() const;
  // Closes like the title bar, from the main loop (not inside the caller).
  void requestClose();
  bool closed() const { return closed_; }

  // The window's queue on the main loop: open until the window closes (common/ui_queue.h).
  const UiQueue& ui() const { return ui_; }

  // Any thread: the shell's window is the active (focused) window.
  bool isForeground() const { return foreground_.load(); }

 private:
  void run(const WindowActions& actions, const std::string* eventJson = nullptr);
  void startTimer(WindowTimer timer);
  void killTimer(WindowTimer timer);
  void enterFullscreen();
  void leaveFullscreen();
  void layoutVideo();
  WindowPlacement currentPlacement() const;
  void applyPlacement(const WindowPlacement& placement);
  void close();
  bool handleKey(GdkEventKey* event);

  static gboolean onDelete(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean onConfigure(GtkWidget*, GdkEventConfigure*, gpointer self);
  static gboolean onWindowState(GtkWidget*, GdkEventWindowState*, gpointer self);
  static gboolean onKey(GtkWidget*, GdkEventKey*, gpointer self);
  static gboolean onVisibility(GtkWidget*, GdkEventVisibility*, gpointer self);
  static void onSizeAllocate(GtkWidget*, GdkRectangle*, gpointer self);
  static void onActiveChanged(GObject*, GParamSpec*, gpointer self);

  WindowHooks* hooks_ = nullptr;
  std::filesystem::path placementFile_;
  ShellWindowLogic logic_;
  KeepAwake keepAwake_;
  VideoSurface video_;
  GtkWindow* window_ = nullptr;
  GtkWidget* overlay_ = nullptr;
  std::unique_ptr<PageLayerCache> pageCache_;  // the page's pixels between its own updates
  PageHost* page_ = nullptr;
  unsigned timerIds_[2] = {0, 0};
  WindowPlacement placementBeforeFullscreen_;
  Rect normalRect_;        // the window's last size and place when neither maximised nor fullscreen
  bool maximized_ = false;
  bool iconified_ = false;
  bool obscured_ = false;       // other windows cover all of it
  bool wmFullscreen_ = false;   // fullscreen done by the window manager (else by hand)
  bool closed_ = false;
  unsigned lastKeyDown_ = 0;    // hardware keycode of the F11 / Enter held down (auto-repeat)
  std::atomic<bool> foreground_{false};
  UiQueue ui_;  // closed when the window closes
};

}  // namespace ixo::gtkhost
