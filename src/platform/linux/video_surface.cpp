#include "platform/linux/video_surface.h"

#include <algorithm>
#include <cstring>

#include "platform/linux/ui_thread.h"
#include "platform/linux/window_style.h"

namespace ixo::gtkhost {

VideoSurface::VideoSurface()
    : frames_(std::make_unique<FrameBuffer>()),
      redrawQueued_(std::make_shared<std::atomic<bool>>(false)),
      alive_(std::make_shared<std::atomic<bool>>(true)) {
  area_ = gtk_drawing_area_new();
  g_object_ref_sink(area_);
  gtk_widget_set_can_focus(area_, FALSE);
  gtk_widget_set_no_show_all(area_, TRUE);  // stays hidden until the player has a picture
  g_signal_connect(area_, "draw", G_CALLBACK(onDraw), this);

  // libVLC's video thread announces frames; one redraw at a time is queued on the main loop.
  GtkWidget* area = area_;
  auto queued = redrawQueued_;
  auto alive = alive_;
  frames_->setNewFrameCallback([area, queued, alive] {
    if (queued->exchange(true)) return;
    runOnUiThread([area, queued, alive] {
      queued->store(false);
      if (alive->load()) gtk_widget_queue_draw(area);
    });
  });
}

VideoSurface::~VideoSurface() {
  alive_->store(false);
  frames_->setNewFrameCallback(nullptr);
  if (picture_ != nullptr) cairo_surface_destroy(picture_);
  g_object_unref(area_);
}

void VideoSurface::place(const Rect& rect) {
  rect_ = rect;
  gtk_widget_queue_draw(area_);
}

void VideoSurface::setShown(bool shown) {
  if (shown) {
    gtk_widget_show(area_);
  } else {
    gtk_widget_hide(area_);
  }
}

bool VideoSurface::shown() const { return gtk_widget_get_visible(area_); }

gboolean VideoSurface::onDraw(GtkWidget*, cairo_t* cr, gpointer self) {
  static_cast<VideoSurface*>(self)->paint(cr);
  return TRUE;
}

// Copies the latest frame under the buffer's lock (a plain memcpy), so that scaling and
// painting never hold up libVLC's video thread.
void VideoSurface::copyLatestFrame() {
  frames_->readLatest([this](const FrameView& frame) {
    if (frame.serial == pictureSerial_ && picture_ != nullptr) return;
    const int width = static_cast<int>(frame.width);
    const int height = static_cast<int>(frame.height);
    if (picture_ == nullptr || cairo_image_surface_get_width(picture_) != width ||
        cairo_image_surface_get_height(picture_) != height) {
      if (picture_ != nullptr) cairo_surface_destroy(picture_);
      picture_ = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    }
    cairo_surface_flush(picture_);
    unsigned char* target = cairo_image_surface_get_data(picture_);
    const auto targetStride = static_cast<std::size_t>(cairo_image_surface_get_stride(picture_));
    const std::size_t rowBytes = std::min<std::size_t>(targetStride, frame.stride);
    for (unsigned row = 0; row < frame.height; ++row) {
      std::memcpy(target + row * targetStride, frame.pixels + std::size_t{row} * frame.stride,
                  rowBytes);
    }
    cairo_surface_mark_dirty(picture_);
    pictureSerial_ = frame.serial;
  });
}

void VideoSurface::paint(cairo_t* cr) {
  const int cw = gtk_widget_get_allocated_width(area_);
  const int ch = gtk_widget_get_allocated_height(area_);
  // Around the video rectangle: the window's own background.
  cairo_set_source_rgb(cr, kBackgroundRed / 255.0, kBackgroundGreen / 255.0, kBackgroundBlue / 255.0);
  cairo_rectangle(cr, 0, 0, cw, ch);
  cairo_fill(cr);

  const double x = rect_.left, y = rect_.top, w = rect_.width(), h = rect_.height();
  if (w <= 0 || h <= 0) return;
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_rectangle(cr, x, y, w, h);
  cairo_fill(cr);

  if (frames_->framesPublished() == 0) return;
  copyLatestFrame();
  if (picture_ == nullptr) return;
  const double fw = cairo_image_surface_get_width(picture_);
  const double fh = cairo_image_surface_get_height(picture_);
  if (fw <= 0 || fh <= 0) return;
  // The whole picture, centred, as large as the rectangle allows (libVLC crops for "fill").
  const double scale = std::min(w / fw, h / fh);
  const double dw = fw * scale, dh = fh * scale;
  cairo_save(cr);
  cairo_rectangle(cr, x, y, w, h);
  cairo_clip(cr);
  cairo_translate(cr, x + (w - dw) / 2, y + (h - dh) / 2);
  cairo_scale(cr, scale, scale);
  cairo_set_source_surface(cr, picture_, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
  cairo_paint(cr);
  cairo_restore(cr);
}

}  // namespace ixo::gtkhost
