#include "platform/linux/main_window.h"

#include "common/log.h"
#include "common/shell_constants.h"
#include "platform/linux/ui_thread.h"
#include "platform/linux/window_style.h"
#include "platform/linux/wm_fullscreen_linux.h"
#include "shell/media_keys.h"
#include "shell/window_sizing.h"
#include "web/page_policy.h"

namespace ixo::gtkhost {

namespace {

Rect toRect(const GdkRectangle& r) { return {r.x, r.y, r.x + r.width, r.y + r.height}; }

GdkMonitor* primaryMonitor(GdkDisplay* display) {
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  return monitor != nullptr ? monitor : gdk_display_get_monitor(display, 0);
}

// A monitor that exists now overlaps the rectangle (no fall-back to the nearest one).
bool onSomeMonitor(const Rect& rect) {
  GdkDisplay* display = gdk_display_get_default();
  const int count = gdk_display_get_n_monitors(display);
  for (int i = 0; i < count; ++i) {
    GdkRectangle area;
    gdk_monitor_get_geometry(gdk_display_get_monitor(display, i), &area);
    const Rect m = toRect(area);
    if (rect.left < m.right && m.left < rect.right && rect.top < m.bottom && m.top < rect.bottom) {
      return true;
    }
  }
  return false;
}

struct TimerContext {
  MainWindow* window;
  WindowTimer timer;
};

}  // namespace

MainWindow::MainWindow(std::filesystem::path placementFile)
    : placementFile_(std::move(placementFile)), ui_(openUiQueue()) {
  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  g_object_ref_sink(window_);
  gtk_window_set_title(window_, kAppTitle);
  gtk_window_set_icon_name(window_, "ixotv");
  applyWindowStyle(window_);

  // GTK measures in application pixels, which the scale factor already multiplies: 640 x 400
  // here is 640 x 400 at 96 DPI scaled by the factor on the screen.
  const Size minimum = minimumWindowSize(96);
  GdkGeometry hints{};
  hints.min_width = minimum.width;
  hints.min_height = minimum.height;
  gtk_window_set_geometry_hints(window_, nullptr, &hints, GDK_HINT_MIN_SIZE);

  overlay_ = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(overlay_), video_.widget());
  gtk_container_add(GTK_CONTAINER(window_), overlay_);

  g_signal_connect(window_, "delete-event", G_CALLBACK(onDelete), this);
  g_signal_connect(window_, "configure-event", G_CALLBACK(onConfigure), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(onWindowState), this);
  g_signal_connect(window_, "key-press-event", G_CALLBACK(onKey), this);
  g_signal_connect(window_, "key-release-event", G_CALLBACK(onKey), this);
  g_signal_connect(window_, "notify::is-active", G_CALLBACK(onActiveChanged), this);
  // Whether other windows cover all of it (X11): the video is not painted meanwhile.
  gtk_widget_add_events(GTK_WIDGET(window_), GDK_VISIBILITY_NOTIFY_MASK);
  g_signal_connect(window_, "visibility-notify-event", G_CALLBACK(onVisibility), this);
  g_signal_connect(overlay_, "size-allocate", G_CALLBACK(onSizeAllocate), this);
}

MainWindow::~MainWindow() {
  ui_.close();
  killTimer(WindowTimer::FullscreenCheck);
  killTimer(WindowTimer::VideoReveal);
  g_signal_handlers_disconnect_by_data(window_, this);
  if (!closed_) gtk_widget_destroy(GTK_WIDGET(window_));
  g_object_unref(window_);
}

void MainWindow::setPage(PageHost* page) {
  page_ = page;
  GtkWidget* widget = page->widget();
  gtk_widget_set_halign(widget, GTK_ALIGN_FILL);
  gtk_widget_set_valign(widget, GTK_ALIGN_FILL);
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay_), widget);
  pageCache_ = std::make_unique<PageLayerCache>(widget, [this] { return video_.shown() && video_.paintedByWindow(); });
  gtk_widget_show(widget);
  layoutVideo();
}

void MainWindow::show() {
  GdkRectangle area;
  gdk_monitor_get_workarea(primaryMonitor(gdk_display_get_default()), &area);
  normalRect_ = initialWindowRect(toRect(area));
  gtk_window_set_default_size(window_, normalRect_.width(), normalRect_.height());
  gtk_window_move(window_, normalRect_.left, normalRect_.top);

  if (auto saved = readPlacementFile(placementFile_, onSomeMonitor)) applyPlacement(*saved);
  gtk_widget_show_all(GTK_WIDGET(window_));
}

void MainWindow::present() {
  if (closed_) return;
  gtk_window_deiconify(window_);
  gtk_window_present(window_);
}

void MainWindow::applyPlacement(const WindowPlacement& placement) {
  const Rect& r = placement.normalPosition;
  if (r.width() > 0 && r.height() > 0) {
    normalRect_ = r;
    if (maximized_) gtk_window_unmaximize(window_);
    gtk_window_move(window_, r.left, r.top);
    gtk_window_resize(window_, r.width(), r.height());
  }
  if (placement.showCmd == kShowMaximized) gtk_window_maximize(window_);
}

WindowPlacement MainWindow::currentPlacement() const {
  WindowPlacement placement;
  placement.showCmd = iconified_ ? kShowMinimized : maximized_ ? kShowMaximized : kShowNormal;
  placement.minPosition = {-1, -1};
  placement.maxPosition = {-1, -1};
  placement.normalPosition = normalRect_;
  return placement;
}

void MainWindow::run(const WindowActions& actions, const std::string* eventJson) {
  for (const WindowAction& action : actions) {
    switch (action.kind) {
      case WindowActionKind::SetVideoHidden:
        if (hooks_ != nullptr) hooks_->setVideoHidden(action.flag);
        break;
      case WindowActionKind::ShowVideoSurface: video_.setShown(action.flag); break;
      case WindowActionKind::StartTimer: startTimer(action.timer); break;
      case WindowActionKind::KillTimer: killTimer(action.timer); break;
      case WindowActionKind::EnterFullscreen: enterFullscreen(); break;
      case WindowActionKind::LeaveFullscreen: leaveFullscreen(); break;
      case WindowActionKind::LayoutVideo: layoutVideo(); break;
      case WindowActionKind::FocusPage:
        if (page_ != nullptr && gtk_window_is_active(window_)) page_->focus();
        break;
      case WindowActionKind::KeepAwake: keepAwake_.set(action.flag); break;
      case WindowActionKind::PostToPage:
        if (page_ != nullptr && eventJson != nullptr) page_->postJson(*eventJson);
        break;
    }
  }
}

void MainWindow::startTimer(WindowTimer timer) {
  killTimer(timer);
  auto* context = new TimerContext{this, timer};
  timerIds_[static_cast<int>(timer)] = g_timeout_add_full(
      G_PRIORITY_DEFAULT, timerPeriodMs(timer),
      [](gpointer data) -> gboolean {
        auto* c = static_cast<TimerContext*>(data);
        MainWindow* self = c->window;
        const WindowTimer which = c->timer;
        self->timerIds_[static_cast<int>(which)] = 0;  // one shot: this source ends now
        self->run(which == WindowTimer::FullscreenCheck ? self->logic_.onFullscreenCheckTimer()
                                                        : self->logic_.onVideoRevealTimer());
        return G_SOURCE_REMOVE;
      },
      context, [](gpointer data) { delete static_cast<TimerContext*>(data); });
}

void MainWindow::killTimer(WindowTimer timer) {
  unsigned& id = timerIds_[static_cast<int>(timer)];
  if (id != 0) g_source_remove(id);
  id = 0;
}

void MainWindow::enterFullscreen() {
  placementBeforeFullscreen_ = currentPlacement();
  logic_.rememberPlacement(placementBeforeFullscreen_);
  GtkWidget* widget = GTK_WIDGET(window_);
  if (windowManagerDoesFullscreen(widget)) {
    wmFullscreen_ = true;
    gtk_window_fullscreen(window_);
    return;
  }
  // No window manager: borderless over the whole rectangle of the window's monitor.
  GdkDisplay* display = gtk_widget_get_display(widget);
  GdkWindow* gdkWindow = gtk_widget_get_window(widget);
  GdkMonitor* monitor = gdkWindow != nullptr ? gdk_display_get_monitor_at_window(display, gdkWindow)
                                             : primaryMonitor(display);
  GdkRectangle area;
  gdk_monitor_get_geometry(monitor, &area);
  if (maximized_) gtk_window_unmaximize(window_);
  gtk_window_set_decorated(window_, FALSE);
  gtk_window_move(window_, area.x, area.y);
  gtk_window_resize(window_, area.width, area.height);
}

void MainWindow::leaveFullscreen() {
  if (wmFullscreen_) {
    gtk_window_unfullscreen(window_);
    wmFullscreen_ = false;
  } else {
    gtk_window_set_decorated(window_, TRUE);
  }
  applyPlacement(placementBeforeFullscreen_);
}

void MainWindow::layoutVideo() {
  const int cw = gtk_widget_get_allocated_width(overlay_);
  const int ch = gtk_widget_get_allocated_height(overlay_);
  video_.place(logic_.videoSurfaceRect(cw, ch));
}

void MainWindow::deliverEvent(const std::string& json) {
  if (closed_) return;
  run(deliverPageEvent(hooks_, logic_, json, page_ != nullptr), &json);
}

void MainWindow::setFullscreen(bool on) { run(logic_.setFullscreen(on)); }
void MainWindow::toggleFullscreenByUser() { run(logic_.toggleFullscreenByUser()); }
void MainWindow::setVideoActive(bool on) { run(logic_.setVideoActive(on)); }
void MainWindow::applyVideoRect(double x, double y, double w, double h) {
  run(logic_.applyVideoRect(x, y, w, h));
}

GeomInfo MainWindow::geom() const {
  const int cw = gtk_widget_get_allocated_width(overlay_);
  const int ch = gtk_widget_get_allocated_height(overlay_);
  return geomFromWindow(logic_, logic_.videoSurfaceRect(cw, ch), cw, ch, video_.shown());
}

void MainWindow::requestClose() {
  ui_.post([this] {
    if (!closed_) close();
  });
}

void MainWindow::close() {
  writePlacementFile(placementFile_, logic_.placementToSave(currentPlacement()));
  video_.reportPresented();
  gtk_widget_hide(GTK_WIDGET(window_));
  if (hooks_ != nullptr) hooks_->shutdownPlayer();  // while the video surface still exists
  if (page_ != nullptr) page_->close();
  page_ = nullptr;
  killTimer(WindowTimer::FullscreenCheck);
  killTimer(WindowTimer::VideoReveal);
  run(logic_.onDestroy());
  closed_ = true;
  ui_.close();  // work posted to the window from now on is dropped
  gtk_widget_destroy(GTK_WIDGET(window_));
  gtk_main_quit();
}

bool MainWindow::handleKey(GdkEventKey* event) {
  const bool press = event->type == GDK_KEY_PRESS;
  if (!press) {
    if (event->hardware_keycode == lastKeyDown_) lastKeyDown_ = 0;
    return false;  // key releases go on to the page
  }
  if (const auto request = mediaRequestForKeysym(event->keyval)) {
    // Once per press: a key held down repeats nothing.
    if (event->hardware_keycode == lastKeyDown_) return true;
    lastKeyDown_ = event->hardware_keycode;
    return hooks_ != nullptr && hooks_->mediaRequest(*request);
  }
  const bool alt = (event->state & GDK_MOD1_MASK) != 0;
  unsigned virtualKey = 0;
  if (event->keyval == GDK_KEY_F11) {
    virtualKey = kVirtualKeyF11;
  } else if (alt && (event->keyval == GDK_KEY_Return || event->keyval == GDK_KEY_KP_Enter)) {
    virtualKey = kVirtualKeyReturn;
  } else {
    return false;
  }
  // Alt held makes it a "system" key, as on Windows.
  const KeyEventKind kind = alt ? KeyEventKind::SystemKeyDown : KeyEventKind::KeyDown;
  const bool wasDown = lastKeyDown_ == event->hardware_keycode;
  lastKeyDown_ = event->hardware_keycode;
  const KeyDecision decision = decideAcceleratorKey(kind, virtualKey, wasDown);
  if (decision.toggleFullscreen) toggleFullscreenByUser();
  return decision.handled;
}

gboolean MainWindow::onDelete(GtkWidget*, GdkEvent*, gpointer self) {
  auto* window = static_cast<MainWindow*>(self);
  if (!window->closed_) window->close();
  return TRUE;
}

gboolean MainWindow::onConfigure(GtkWidget*, GdkEventConfigure*, gpointer self) {
  auto* window = static_cast<MainWindow*>(self);
  if (!window->maximized_ && !window->iconified_ && !window->logic_.fullscreen() &&
      !window->wmFullscreen_) {
    int x = 0, y = 0, w = 0, h = 0;
    gtk_window_get_position(window->window_, &x, &y);
    gtk_window_get_size(window->window_, &w, &h);
    window->normalRect_ = {x, y, x + w, y + h};
  }
  return FALSE;
}

gboolean MainWindow::onWindowState(GtkWidget*, GdkEventWindowState* event, gpointer self) {
  auto* window = static_cast<MainWindow*>(self);
  window->maximized_ = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
  window->iconified_ = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
  window->video_.setWindowSeen(!window->iconified_ && !window->obscured_);
  return FALSE;
}

gboolean MainWindow::onVisibility(GtkWidget*, GdkEventVisibility* event, gpointer self) {
  auto* window = static_cast<MainWindow*>(self);
  window->obscured_ = event->state == GDK_VISIBILITY_FULLY_OBSCURED;
  window->video_.setWindowSeen(!window->iconified_ && !window->obscured_);
  return FALSE;
}

gboolean MainWindow::onKey(GtkWidget*, GdkEventKey* event, gpointer self) {
  return static_cast<MainWindow*>(self)->handleKey(event) ? TRUE : FALSE;
}

void MainWindow::onSizeAllocate(GtkWidget*, GdkRectangle*, gpointer self) {
  auto* window = static_cast<MainWindow*>(self);
  if (!window->iconified_) window->layoutVideo();
}

void MainWindow::onActiveChanged(GObject*, GParamSpec*, gpointer self) {
  auto* window = static_cast<MainWindow*>(self);
  window->foreground_.store(gtk_window_is_active(window->window_) != FALSE);
  if (!gtk_window_is_active(window->window_)) window->lastKeyDown_ = 0;
}

}  // namespace ixo::gtkhost
