// The video surface: a drawing area under the page that paints the player's latest frame.
//
// It fills the whole client area and paints the picture (letter-boxed on black) inside the
// video rectangle, and the window's background colour around it, so it behaves like the
// video child window of the Windows shell placed at that rectangle.
#pragma once
#include <gtk/gtk.h>

#include <atomic>
#include <functional>
#include <memory>

#include "common/ui_queue.h"
#include "platform/linux/gobject_ref.h"
#include "platform/linux/video_picture.h"
#include "player/frame_buffer.h"
#include "shell/geometry.h"

namespace ixo::gtkhost {

class VideoSurface {
 public:
  VideoSurface();
  ~VideoSurface();
  VideoSurface(const VideoSurface&) = delete;
  VideoSurface& operator=(const VideoSurface&) = delete;

  GtkWidget* widget() const { return area_.get(); }
  // The buffer the player decodes into. Outlives the player (owned here).
  FrameBuffer& frames() { return *frames_; }

  // Where the video goes, in client coordinates. UI thread.
  void place(const Rect& rect);
  const Rect& placement() const { return rect_; }

  // Where the page shows something over a rectangle (client coordinates) right now, as
  // PageLayerCache::coveredIn tells: a new picture may go straight onto the window elsewhere.
  // UI thread.
  using PageCover = std::function<cairo_region_t*(const cairo_rectangle_int_t&)>;
  void setPageCover(PageCover cover) { pageCover_ = std::move(cover); }

  // Shown without taking focus or input (the page above takes all input). UI thread.
  void setShown(bool shown);
  bool shown() const;

 private:
  static gboolean onDraw(GtkWidget* widget, cairo_t* cr, gpointer self);
  void pictureReady();  // scaler thread
  void paintNow();
  bool paintDirect();

  GRef<GtkWidget> area_;
  std::unique_ptr<FrameBuffer> frames_;
  Rect rect_;
  PageCover pageCover_;
  std::shared_ptr<std::atomic<bool>> redrawQueued_;
  UiQueue ui_;  // the redraws of new pictures; closed when the surface goes
  VideoPicture picture_;  // last: its scaler thread stops first
};

}  // namespace ixo::gtkhost
