#include "platform/linux/video_surface.h"

#include "platform/linux/ui_thread.h"

namespace ixo::gtkhost {

VideoSurface::VideoSurface()
    : frames_(std::make_unique<FrameBuffer>()),
      redrawQueued_(std::make_shared<std::atomic<bool>>(false)),
      ui_(openUiQueue()),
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
    if (rect_.width() <= 0 || rect_.height() <= 0) return;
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
