#include "platform/linux/video_surface.h"

#include <gdk/gdkx.h>
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "common/log.h"
#include "platform/linux/see_through.h"
#include "platform/linux/ui_thread.h"
#include "platform/linux/window_style.h"

namespace ixo::gtkhost {

namespace {

// Whether this process can reach a GPU's render node (the web engine then shares its frames with
// GTK as GPU buffers, drawn through OpenGL).
bool gpuRenderNodeAvailable() {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("renderD", 0) == 0 && ::access(entry.path().c_str(), R_OK | W_OK) == 0) return true;
  }
  return false;
}

}  // namespace

VideoSurface::VideoSurface()
    : frames_(std::make_unique<FrameBuffer>()),
      redrawQueued_(std::make_shared<std::atomic<bool>>(false)),
      ui_(openUiQueue(UiPriority::Redraw)),
      picture_(*frames_, [this] { pictureReady(); }) {
  area_ = GRef<GtkWidget>::adopt(GTK_WIDGET(g_object_ref_sink(gtk_drawing_area_new())));
  gtk_widget_set_can_focus(area_.get(), FALSE);
  gtk_widget_set_no_show_all(area_.get(), TRUE);  // stays hidden until the player has a picture
  g_signal_connect(area_.get(), "draw", G_CALLBACK(onDraw), this);
}

VideoSurface::~VideoSurface() {
  ui_.close();
  dropLayer();  // before the rest: its thread takes pictures from here
}

// A scaled picture waits: one redraw at a time is queued on the main loop, at GTK's redraw
// priority (the task runs only while the surface exists).
void VideoSurface::pictureReady() {
  {
    std::lock_guard lock(presentingMutex_);
    if (presenting_ != nullptr) {  // the layer's thread takes it
      presenting_->wake();
      return;
    }
  }
  if (redrawQueued_->exchange(true)) return;
  ui_.post([this, queued = redrawQueued_] {
    queued->store(false);
    newPicture();
  });
}

void VideoSurface::newPicture() {
  if (onOwnLayer()) {
    showOnLayer();  // the layer takes the pictures from now on
    return;
  }
  if (rect_.width() <= 0 || rect_.height() <= 0 || !windowSeen_ || !gtk_widget_is_drawable(area_.get())) return;
  gtk_widget_queue_draw_area(area_.get(), rect_.left, rect_.top, rect_.width(), rect_.height());
  if (!pacedByCompositor()) paintNow();
}

// A compositor that paces the window tells GTK's frame clock when to draw the next frame: the
// picture waits for it. An X server without one only has the frame clock's own 60 Hz grid, against
// which a 60 fps video loses the pictures that come near a tick's edge: there the update is
// painted as soon as the picture is ready.
bool VideoSurface::pacedByCompositor() const {
  GdkDisplay* display = gtk_widget_get_display(area_.get());
#ifdef GDK_WINDOWING_WAYLAND
  if (GDK_IS_WAYLAND_DISPLAY(display)) return true;
#endif
  if (!GDK_IS_X11_DISPLAY(display)) return true;
  GdkScreen* screen = gtk_widget_get_screen(area_.get());
  return gdk_screen_is_composited(screen) &&
         gdk_x11_screen_supports_net_wm_hint(screen, gdk_atom_intern_static_string("_NET_WM_FRAME_DRAWN"));
}

// The window's whole pending update (this picture, the page above composed from its cache, any
// popover) in one paint, reaching the screen as one copy of GTK's double buffer.
void VideoSurface::paintNow() {
  GdkWindow* window = gtk_widget_get_window(area_.get());
  if (window == nullptr) return;
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gdk_window_process_updates(window, FALSE);
  G_GNUC_END_IGNORE_DEPRECATIONS
}

// Wayland: the pictures get a surface of their own once the window has one (the window's
// surface is made when it is first shown) and the layer has told that the compositor keeps
// buffers; the window paints them meanwhile, and for good where the compositor copies them or
// cannot take a subsurface, or on X11. The layer is made at the first placement once the window
// has shown a frame (made under a window that had not, weston's answer was misread), before any
// video where the page places it first, so that the first pictures need not wait for the answer.
bool VideoSurface::onOwnLayer() {
#ifdef GDK_WINDOWING_WAYLAND
  if (layer_ != nullptr && !layer_->under(area_.get())) {  // the window has a new surface
    dropLayer();
    layerTried_ = false;
  }
  GtkWidget* window = gtk_widget_get_toplevel(area_.get());
  GdkFrameClock* clock = gtk_widget_get_mapped(window) ? gtk_widget_get_frame_clock(window) : nullptr;
  if (layer_ == nullptr && !layerTried_ && clock != nullptr && gdk_frame_clock_get_frame_counter(clock) >= 2 &&
      GDK_IS_WAYLAND_DISPLAY(gtk_widget_get_display(area_.get()))) {
    layerTried_ = true;
    layer_ = WaylandVideoLayer::create(area_.get(), [this] { layerAnswered(); });
    if (layer_ != nullptr) {
      window_ = GRef<GtkWidget>::share(window);
      windowDrawn_ = g_signal_connect_after(window_.get(), "draw", G_CALLBACK(onWindowDrawn), this);
    }
  }
#endif
  return layer_ != nullptr && layer_->compositorKeepsBuffers() == true;
}

// The layer has told how the compositor keeps buffers. One that is not to be used goes later,
// not inside its own call.
void VideoSurface::layerAnswered() {
  if (layer_->compositorKeepsBuffers() == false) {
    ui_.post([this] { dropLayer(); });  // the window keeps painting the pictures
    return;
  }
  if (shown()) showOnLayer();
}

// The layer takes the pictures over the video rectangle from the layer's own thread, the window
// leaving that place transparent; with no rectangle, nothing shows.
void VideoSurface::showOnLayer() {
  if (!shown() || !gtk_widget_get_mapped(area_.get())) return;
  if (rect_.width() <= 0 || rect_.height() <= 0) {
    stopPresenting();
    return;
  }
  setSeeThrough(true);
  layer_->place(area_.get(), rect_.left, rect_.top, rect_.width(), rect_.height(),
                gtk_widget_get_scale_factor(area_.get()));
  std::lock_guard lock(presentingMutex_);
  if (presenting_ != nullptr) return;
  presenting_ = layer_.get();
  layer_->present({[this](int width, int height) { return picture_.take(width, height); },
                   [this](const VideoPicture::View&) { picture_.markShown(); }});
}

void VideoSurface::stopPresenting() {
  {
    std::lock_guard lock(presentingMutex_);
    presenting_ = nullptr;
  }
  if (layer_ != nullptr) layer_->clear();  // after it the layer's thread takes no picture
}

void VideoSurface::dropLayer() {
  stopPresenting();
  layer_.reset();
  if (window_ && g_signal_handler_is_connected(window_.get(), windowDrawn_)) {  // a destroyed window has none
    g_signal_handler_disconnect(window_.get(), windowDrawn_);
  }
  window_.reset();
  windowDrawn_ = 0;
  setSeeThrough(false);
}

// Whether the window leaves the video rectangle to the layer (transparent, no background).
void VideoSurface::setSeeThrough(bool seeThrough) {
  if (seeThrough == seeThrough_) return;
  seeThrough_ = seeThrough;
  setWindowBackgroundPainted(gtk_widget_get_toplevel(area_.get()), !seeThrough);
  gtk_widget_queue_draw(area_.get());
}

void VideoSurface::place(const Rect& rect) {
  rect_ = rect;
  gtk_widget_queue_draw(area_.get());  // on Wayland also moves the layer: with the window's commit
  if (onOwnLayer()) showOnLayer();
}

void VideoSurface::setWindowSeen(bool seen) {
  if (seen == windowSeen_) return;
  windowSeen_ = seen;
  if (seen) gtk_widget_queue_draw(area_.get());  // the picture at hand
}

void VideoSurface::setShown(bool shown) {
  if (shown) {
    gtk_widget_show(area_.get());
    if (onOwnLayer()) showOnLayer();
  } else {
    reportPresented();
    stopPresenting();
    gtk_widget_hide(area_.get());
    setSeeThrough(false);
  }
}

// A picture painted in the frame clock's current frame: whether the compositor presented it is
// known once that frame's timings are complete, a few frames later.
void VideoSurface::notePaintedFrame() {
  GdkFrameClock* clock = gtk_widget_get_frame_clock(area_.get());
  if (clock == nullptr) return;
  takeTimings();
  paintedFrames_.push_back(gdk_frame_clock_get_frame_counter(clock));
  if (paintedFrames_.size() > 512) paintedFrames_.pop_front();  // never answered: not counted
}

void VideoSurface::takeTimings() {
  GdkFrameClock* clock = gtk_widget_get_frame_clock(area_.get());
  while (clock != nullptr && !paintedFrames_.empty()) {
    GdkFrameTimings* timings = gdk_frame_clock_get_timings(clock, paintedFrames_.front());
    if (timings != nullptr && !gdk_frame_timings_get_complete(timings)) return;
    if (timings != nullptr && gdk_frame_timings_get_presentation_time(timings) != 0) {
      ++presented_;
      ++presentedOf_;
    } else if (timings != nullptr) {
      ++presentedOf_;
    }
    paintedFrames_.pop_front();
  }
}

void VideoSurface::reportPresented() {
  takeTimings();
  if (layer_ != nullptr) {
    const WaylandVideoLayer::Presented taken = layer_->takePresented();
    presented_ += taken.presented;
    presentedOf_ += taken.of;
  }
  if (presented_ > 0) {
    logMessage("video : presentees par le compositeur %llu sur %llu peintes",
               static_cast<unsigned long long>(presented_), static_cast<unsigned long long>(presentedOf_));
  }
  presented_ = presentedOf_ = 0;
}

// The window's background around the video rectangle; inside it, nothing: the layer below shows.
void VideoSurface::paintAroundLayer(cairo_t* cr) const {
  cairo_set_source_rgb(cr, kBackgroundRed / 255.0, kBackgroundGreen / 255.0, kBackgroundBlue / 255.0);
  cairo_paint(cr);
  if (rect_.width() <= 0 || rect_.height() <= 0) return;
  cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
  cairo_rectangle(cr, rect_.left, rect_.top, rect_.width(), rect_.height());
  cairo_fill(cr);
}

bool VideoSurface::shown() const { return gtk_widget_get_visible(area_.get()); }

// The window has painted what its next commit shows: the layer goes over it where nothing of the
// window covers the video (a page drawing nothing there: the compositor then draws one opaque
// surface there instead of blending two), under it as soon as anything does (a subtitle, a
// control, a popover), with that very commit. Only where the page's pixels are in the buffer
// read here: with a GPU the web engine may hand GTK textures that GDK draws straight into the
// frame through OpenGL, bypassing that buffer; there the layer stays under (and the GPU composes
// two surfaces at little cost).
gboolean VideoSurface::onWindowDrawn(GtkWidget* window, cairo_t* cr, gpointer self) {
  static const bool pagePixelsInBuffer = !gpuRenderNodeAvailable();
  auto* surface = static_cast<VideoSurface*>(self);
  const Rect& rect = surface->rect_;
  bool above = false;
  int x = 0, y = 0;
  if (pagePixelsInBuffer && surface->seeThrough_ && rect.width() > 0 && rect.height() > 0 &&
      gtk_widget_translate_coordinates(surface->area_.get(), window, rect.left, rect.top, &x, &y)) {
    above = leavesSeeThrough(cr, x, y, rect.width(), rect.height());
  }
  surface->layer_->stackAbove(above);
  return FALSE;
}

gboolean VideoSurface::onDraw(GtkWidget* widget, cairo_t* cr, gpointer self) {
  auto* surface = static_cast<VideoSurface*>(self);
  if (surface->seeThrough_) {
    surface->paintAroundLayer(cr);
    return TRUE;
  }
  // Nothing of it can be seen: the paint that follows when it can again shows the latest picture.
  if (!surface->windowSeen_) return TRUE;
  const std::uint64_t before = surface->picture_.paintedSerial();
  surface->picture_.paint(cr, gtk_widget_get_allocated_width(widget), gtk_widget_get_allocated_height(widget),
                          surface->rect_, gtk_widget_get_scale_factor(widget));
  if (surface->picture_.paintedSerial() != before) surface->notePaintedFrame();
  return TRUE;
}

}  // namespace ixo::gtkhost
