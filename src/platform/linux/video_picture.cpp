#include "platform/linux/video_picture.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/linux/window_style.h"

namespace ixo::gtkhost {

VideoPicture::VideoPicture(FrameBuffer& frames, std::function<void()> ready)
    : frames_(frames), ready_(std::move(ready)) {
  frames_.setNewFrameCallback([this] {
    {
      std::lock_guard lock(mutex_);
      changed_ = true;
    }
    wake_.notify_one();
  });
  thread_ = std::thread([this] { run(); });
}

VideoPicture::~VideoPicture() {
  frames_.setNewFrameCallback(nullptr);
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void VideoPicture::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return quit_ || changed_; });
    if (quit_) return;
    changed_ = false;
    busy_ = true;
    const int areaWidth = areaWidth_, areaHeight = areaHeight_;
    lock.unlock();
    produce(areaWidth, areaHeight);
    lock.lock();
    busy_ = false;
    if (!changed_) idle_.notify_all();
  }
}

// Scales the latest frame for the area and hands it over, unless that picture was the last
// one handed over already. A frame buffer without a frame (a new video output, or none) hands
// over "no picture", so that nothing of the previous video shows in the next one's place.
void VideoPicture::produce(int areaWidth, int areaHeight) {
  if (areaWidth <= 0 || areaHeight <= 0) return;  // not painted yet
  bool same = false;
  const bool read = frames_.readLatest([&](const FrameView& frame) {
    const VideoFit fit = fitVideo(frame, areaWidth, areaHeight);
    same = frame.serial == producedSerial_ && fit == producedFit_ && areaWidth == producedWidth_ &&
           areaHeight == producedHeight_;
    if (same) return;
    back_.serial = fit.empty() ? 0 : frame.serial;
    back_.fit = fit;
    if (fit.empty()) return;
    back_.stride = cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, fit.width);
    back_.pixels.resize(static_cast<std::size_t>(back_.stride) * fit.height);
    scaleFrame(frame, fit, back_.pixels.data(), back_.stride);
  });
  if (!read) {
    same = producedSerial_ == 0 && producedFit_.empty();
    back_.serial = 0;
    back_.fit = VideoFit{};
  }
  if (same) return;
  back_.areaWidth = areaWidth;
  back_.areaHeight = areaHeight;
  producedSerial_ = back_.serial;
  producedFit_ = back_.fit;
  producedWidth_ = areaWidth;
  producedHeight_ = areaHeight;
  {
    std::lock_guard lock(mutex_);
    std::swap(back_, readyPicture_);
    fresh_ = true;
  }
  if (ready_) ready_();
}

bool VideoPicture::waitIdle(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return idle_.wait_for(lock, limit, [this] { return !changed_ && !busy_; });
}

VideoPicture::View VideoPicture::take(int areaWidth, int areaHeight) {
  {
    std::lock_guard lock(mutex_);
    if (areaWidth != areaWidth_ || areaHeight != areaHeight_) {
      areaWidth_ = areaWidth;
      areaHeight_ = areaHeight;
      changed_ = true;
      wake_.notify_one();
    }
    if (fresh_) {
      std::swap(front_, readyPicture_);
      fresh_ = false;
    }
  }
  if (front_.serial == 0 || front_.fit.empty()) return {};
  return {front_.pixels.data(), front_.stride, front_.fit, front_.serial, front_.areaWidth, front_.areaHeight};
}

void VideoPicture::markShown() {
  if (front_.serial == 0 || front_.serial == paintedSerial_) return;
  paintedSerial_ = front_.serial;
  frames_.markPainted(front_.serial);
}

void VideoPicture::paint(cairo_t* cr, int width, int height, const Rect& rect, int scale) {
  take(std::max(rect.width(), 0) * scale, std::max(rect.height(), 0) * scale);
  // Each pixel is painted once: the window's own background around the video rectangle, black
  // bars around the picture, the picture copied 1:1.
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
  cairo_set_source_rgb(cr, kBackgroundRed / 255.0, kBackgroundGreen / 255.0, kBackgroundBlue / 255.0);
  cairo_rectangle(cr, 0, 0, width, height);
  if (rect.width() > 0 && rect.height() > 0) cairo_rectangle(cr, rect.left, rect.top, rect.width(), rect.height());
  cairo_fill(cr);
  if (rect.width() <= 0 || rect.height() <= 0) return;
  const Box box = pictureBox(rect, scale);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_rectangle(cr, rect.left, rect.top, rect.width(), rect.height());
  if (box.width > 0) cairo_rectangle(cr, box.x, box.y, box.width, box.height);
  cairo_fill(cr);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
  if (box.width > 0) paintPicture(cr, box, scale);
}

// Where the picture goes, in client units: its own box when it was made for this area (painted
// 1:1); made for another size (the scaler has not caught up yet), the box this area gives the
// same aspect (stretched). Empty without a picture.
VideoPicture::Box VideoPicture::pictureBox(const Rect& rect, int scale) const {
  const VideoFit& fit = front_.fit;
  if (front_.serial == 0 || fit.empty()) return {};
  const int areaWidth = rect.width() * scale, areaHeight = rect.height() * scale;
  Box box{0, 0, 0, 0, front_.areaWidth == areaWidth && front_.areaHeight == areaHeight};
  int x = fit.x, y = fit.y, w = fit.width, h = fit.height;
  if (!box.exact) {
    const double stretch = std::min(static_cast<double>(areaWidth) / fit.width,
                                    static_cast<double>(areaHeight) / fit.height);
    w = std::max(1, static_cast<int>(std::lround(fit.width * stretch)));
    h = std::max(1, static_cast<int>(std::lround(fit.height * stretch)));
    x = (areaWidth - w) / 2;
    y = (areaHeight - h) / 2;
  }
  box.x = rect.left + static_cast<double>(x) / scale;
  box.y = rect.top + static_cast<double>(y) / scale;
  box.width = static_cast<double>(w) / scale;
  box.height = static_cast<double>(h) / scale;
  return box;
}

void VideoPicture::paintPicture(cairo_t* cr, const Box& box, int scale) {
  const VideoFit& fit = front_.fit;
  cairo_surface_t* image = cairo_image_surface_create_for_data(front_.pixels.data(), CAIRO_FORMAT_RGB24,
                                                               fit.width, fit.height, front_.stride);
  cairo_surface_set_device_scale(image, scale, scale);
  cairo_save(cr);
  cairo_translate(cr, box.x, box.y);
  cairo_rectangle(cr, 0, 0, box.width, box.height);
  cairo_clip(cr);
  if (!box.exact) cairo_scale(cr, box.width * scale / fit.width, box.height * scale / fit.height);
  cairo_set_source_surface(cr, image, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), box.exact ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_BILINEAR);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);  // opaque pixels: a copy, no blending
  cairo_paint(cr);
  cairo_restore(cr);
  cairo_surface_finish(image);  // nothing of it (an uploaded copy) outlives this paint
  cairo_surface_destroy(image);
  markShown();
}

}  // namespace ixo::gtkhost
