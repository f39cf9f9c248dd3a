#include "platform/linux/video_surface.h"

#include <cairo-xlib.h>
#include <gdk/gdkx.h>

#include "platform/linux/ui_thread.h"

namespace ixo::gtkhost {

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

VideoSurface::~VideoSurface() { ui_.close(); }

// A scaled picture waits: one redraw of the video rectangle at a time is queued on the main
// loop (the task runs only while the surface exists).
void VideoSurface::pictureReady() {
  if (redrawQueued_->exchange(true)) return;
  ui_.post([this, queued = redrawQueued_] {
    queued->store(false);
    if (rect_.width() <= 0 || rect_.height() <= 0 || paintDirect()) return;
    gtk_widget_queue_draw_area(area_.get(), rect_.left, rect_.top, rect_.width(), rect_.height());
    paintNow();
  });
}

// GTK paints at the ticks of its frame clock, a fixed 60 Hz grid when no compositor paces it: a
// 60 fps video whose pictures come near a tick's edge would see two of them between two ticks and
// one replaced unseen. The window's pending update (this picture and whatever else is invalid in
// it, the page above included) is painted now instead; a window the compositor holds frozen until
// its last frame is shown is left to the next tick.
void VideoSurface::paintNow() {
  GdkWindow* window = gtk_widget_get_window(area_.get());
  if (window == nullptr || !gtk_widget_get_mapped(area_.get())) return;
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gdk_window_process_updates(window, FALSE);
  G_GNUC_END_IGNORE_DEPRECATIONS
}

// A new picture that lands where the last one did, under a page with nothing over it, goes
// straight onto the X window: one upload, where a paint through GTK has the X server make,
// clear and copy a window-sized double buffer, and composes the page. Anything else (a new size
// or place, the page over the picture, another display system) is painted through GTK.
bool VideoSurface::paintDirect() {
  GdkWindow* window = gtk_widget_get_window(area_.get());
  if (window == nullptr || !gtk_widget_get_mapped(area_.get()) || !GDK_IS_X11_WINDOW(window)) return false;
  if (!pageCover_) return false;
  const cairo_rectangle_int_t area{rect_.left, rect_.top, rect_.width(), rect_.height()};
  cairo_region_t* covered = pageCover_(area);
  if (covered == nullptr) return false;
  // The area's place in the X window it is drawn into: client-side windows add up to it.
  int x = 0, y = 0;
  GdkWindow* native = window;
  while (!gdk_window_has_native(native)) {
    int wx = 0, wy = 0;
    gdk_window_get_position(native, &wx, &wy);
    x += wx;
    y += wy;
    native = gdk_window_get_parent(native);
    if (native == nullptr) {
      cairo_region_destroy(covered);
      return false;
    }
  }
  const int scale = gtk_widget_get_scale_factor(area_.get());
  cairo_surface_t* target = cairo_xlib_surface_create(
      GDK_WINDOW_XDISPLAY(native), GDK_WINDOW_XID(native), GDK_VISUAL_XVISUAL(gdk_window_get_visual(native)),
      gdk_window_get_width(native) * scale, gdk_window_get_height(native) * scale);
  cairo_surface_set_device_scale(target, scale, scale);
  cairo_t* cr = cairo_create(target);
  cairo_translate(cr, x, y);
  // Not where the page shows: GTK paints those parts with the page over the same picture.
  cairo_rectangle(cr, area.x, area.y, area.width, area.height);
  gdk_cairo_region(cr, covered);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
  cairo_clip(cr);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
  const bool painted = picture_.paintNewPicture(cr, rect_, scale);
  cairo_destroy(cr);
  cairo_surface_flush(target);
  cairo_surface_destroy(target);
  if (painted) {
    gdk_display_flush(gdk_window_get_display(native));
    if (!cairo_region_is_empty(covered)) {
      gtk_widget_queue_draw_region(area_.get(), covered);
      paintNow();
    }
  }
  cairo_region_destroy(covered);
  return painted;
}

void VideoSurface::place(const Rect& rect) {
  rect_ = rect;
  gtk_widget_queue_draw(area_.get());
}

void VideoSurface::setShown(bool shown) {
  if (shown) {
    gtk_widget_show(area_.get());
  } else {
    gtk_widget_hide(area_.get());
  }
}

bool VideoSurface::shown() const { return gtk_widget_get_visible(area_.get()); }

gboolean VideoSurface::onDraw(GtkWidget* widget, cairo_t* cr, gpointer self) {
  auto* surface = static_cast<VideoSurface*>(self);
  surface->picture_.paint(cr, gtk_widget_get_allocated_width(widget), gtk_widget_get_allocated_height(widget),
                          surface->rect_, gtk_widget_get_scale_factor(widget));
  return TRUE;
}

}  // namespace ixo::gtkhost
