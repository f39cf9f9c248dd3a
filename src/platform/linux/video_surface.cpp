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
    if (rect_.width() > 0 && rect_.height() > 0)
      gtk_widget_queue_draw_area(area_.get(), rect_.left, rect_.top, rect_.width(), rect_.height());
  });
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
