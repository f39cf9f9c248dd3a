// The video surface: a drawing area under the page that paints the player's latest frame.
//
// It fills the whole client area and paints the picture (letter-boxed on black) inside the
// video rectangle, and the window's background colour around it, so it behaves like the
// video child window of the Windows shell placed at that rectangle.
//
// On Wayland the pictures go to a surface of their own under the window (wayland_video_layer.h):
// the drawing area leaves the video rectangle transparent, the compositor composes each picture
// with the page and paces them, and the window is repainted only for the page's own changes.
// Where a paint of the window leaves the whole video rectangle transparent (a page drawing
// nothing over the video), the layer goes over the window until a paint draws something there.
// GTK 3 makes a new window buffer for every paint while the compositor still holds the last one,
// as compositors that compose from the client's buffer do until the next commit (KWin, weston):
// for them the layer's few reused buffers are the way. A compositor that copies each buffer and
// gives it back at once (mutter) lets GTK reuse its one buffer; there one surface costs it less
// than two, and the window paints the pictures (as on X11). The layer tells which within a
// quarter of a second; it is made once the window has shown a frame, before any video. While
// the layer shows the pictures, its own thread takes them from the scaler.
//
// On X11, every picture reaches the screen whole, in one GTK paint of the window's update
// together with whatever the page and any popover draw over it: where a compositing manager
// paces the window (it answers _NET_WM_FRAME_DRAWN) the paint waits for the frame clock's next
// frame; on an X server nobody paces it is made at once. Nothing is painted while the window
// is minimised or fully covered.
#pragma once
#include <gtk/gtk.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

#include "common/ui_queue.h"
#include "platform/linux/gobject_ref.h"
#include "platform/linux/video_picture.h"
#include "platform/linux/wayland_video_layer.h"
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

  // Whether any of the window can be seen (not minimised, not fully covered by other windows):
  // the window tells. Pictures that come while it cannot are not painted; the one at hand is
  // when it can again. UI thread.
  void setWindowSeen(bool seen);

  // Shown without taking focus or input (the page above takes all input). UI thread.
  void setShown(bool shown);
  bool shown() const;
  // Whether the window's paints compose the picture (X11), so that the page above is painted
  // again with every picture; not where the picture has a surface of its own.
  bool paintedByWindow() const { return !seeThrough_; }

  // Writes to the log how many of the pictures painted since the last report the compositor
  // said it presented, where it says (GTK's frame timings: Wayland's presentation feedback,
  // X11 compositors' frame timings). The window calls it when it closes; hiding the surface
  // does too. UI thread.
  void reportPresented();

 private:
  static gboolean onDraw(GtkWidget* widget, cairo_t* cr, gpointer self);
  static gboolean onWindowDrawn(GtkWidget* window, cairo_t* cr, gpointer self);
  void pictureReady();  // scaler thread
  void newPicture();
  bool pacedByCompositor() const;
  void paintNow();
  bool onOwnLayer();
  void showOnLayer();
  void layerAnswered();
  void stopPresenting();
  void dropLayer();
  void setSeeThrough(bool seeThrough);
  void paintAroundLayer(cairo_t* cr) const;
  void notePaintedFrame();
  void takeTimings();

  GRef<GtkWidget> area_;
  std::unique_ptr<FrameBuffer> frames_;
  Rect rect_;
  bool windowSeen_ = true;
  std::deque<std::int64_t> paintedFrames_;  // frame clock frames that painted a new picture
  std::uint64_t presented_ = 0, presentedOf_ = 0;  // of the frames whose timings came back
  std::shared_ptr<std::atomic<bool>> redrawQueued_;
  UiQueue ui_;  // the redraws of new pictures; closed when the surface goes
  std::unique_ptr<WaylandVideoLayer> layer_;  // Wayland: the pictures' own surface
  GRef<GtkWidget> window_;  // the toplevel whose paints place the layer over or under it
  gulong windowDrawn_ = 0;
  bool layerTried_ = false;
  bool seeThrough_ = false;  // the window leaves the video's place to the layer
  std::mutex presentingMutex_;  // the scaler thread wakes the layer that takes the pictures
  WaylandVideoLayer* presenting_ = nullptr;
  VideoPicture picture_;  // last: its scaler thread stops first
};

}  // namespace ixo::gtkhost
