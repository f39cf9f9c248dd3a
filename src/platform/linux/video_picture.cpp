#include "platform/linux/video_picture.h"

#include <algorithm>
#include <cstring>

#include "platform/linux/window_style.h"

namespace ixo::gtkhost {

VideoPicture::~VideoPicture() {
  if (picture_ != nullptr) cairo_surface_destroy(picture_);
}

// Copies the latest frame under the buffer's lock (a plain memcpy). A new video output (or the
// end of one) leaves no frame to read: the copy of the previous video's last frame goes too,
// so that it never shows in the next video's place.
void VideoPicture::copyLatestFrame(const FrameBuffer& frames) {
  const bool read = frames.readLatest([this](const FrameView& frame) {
    pixelAspect_ = frame.sampleAspectNum != 0 && frame.sampleAspectDen != 0
                       ? static_cast<double>(frame.sampleAspectNum) / frame.sampleAspectDen
                       : 1.0;
    cropAspect_ = frame.cropAspectWidth != 0 && frame.cropAspectHeight != 0
                      ? static_cast<double>(frame.cropAspectWidth) / frame.cropAspectHeight
                      : 0.0;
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
  if (!read && picture_ != nullptr) {
    cairo_surface_destroy(picture_);
    picture_ = nullptr;
  }
}

void VideoPicture::paint(cairo_t* cr, int width, int height, const Rect& rect,
                         const FrameBuffer& frames) {
  // Around the video rectangle: the window's own background.
  cairo_set_source_rgb(cr, kBackgroundRed / 255.0, kBackgroundGreen / 255.0, kBackgroundBlue / 255.0);
  cairo_rectangle(cr, 0, 0, width, height);
  cairo_fill(cr);

  const double x = rect.left, y = rect.top, w = rect.width(), h = rect.height();
  if (w <= 0 || h <= 0) return;
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_rectangle(cr, x, y, w, h);
  cairo_fill(cr);

  copyLatestFrame(frames);
  if (picture_ == nullptr) return;
  const double pixels = cairo_image_surface_get_width(picture_);
  const double rows = cairo_image_surface_get_height(picture_);
  if (pixels <= 0 || rows <= 0) return;
  // The part shown, in display units (a pixel is pixelAspect_ wide): the whole picture, or its
  // centre with the fill rule's aspect.
  double shownWidth = pixels * pixelAspect_, shownHeight = rows;
  if (cropAspect_ > 0) {
    if (shownWidth > shownHeight * cropAspect_) shownWidth = shownHeight * cropAspect_;
    else shownHeight = shownWidth / cropAspect_;
  }
  const double left = (pixels - shownWidth / pixelAspect_) / 2;  // in pixels
  const double top = (rows - shownHeight) / 2;
  // Centred, as large as the rectangle allows; nothing outside the shown part.
  const double scale = std::min(w / shownWidth, h / shownHeight);
  const double dw = shownWidth * scale, dh = shownHeight * scale;
  cairo_save(cr);
  cairo_translate(cr, x + (w - dw) / 2, y + (h - dh) / 2);
  cairo_rectangle(cr, 0, 0, dw, dh);
  cairo_clip(cr);
  cairo_scale(cr, scale * pixelAspect_, scale);
  cairo_translate(cr, -left, -top);
  cairo_set_source_surface(cr, picture_, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
  cairo_paint(cr);
  cairo_restore(cr);
}

}  // namespace ixo::gtkhost
