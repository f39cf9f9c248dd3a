// What the video surface paints, without GTK: the window's background around the video
// rectangle, black inside it, and the player's latest frame letter-boxed in it with its
// display aspect (the frame's width scaled by its sample aspect ratio), cropped to the
// player's fill aspect when it has one. Keeps a copy of
// that frame so that scaling and painting never hold up libVLC's video thread. UI thread.
#pragma once
#include <cairo.h>

#include <cstdint>

#include "player/frame_buffer.h"
#include "shell/geometry.h"

namespace ixo::gtkhost {

class VideoPicture {
 public:
  VideoPicture() = default;
  ~VideoPicture();
  VideoPicture(const VideoPicture&) = delete;
  VideoPicture& operator=(const VideoPicture&) = delete;

  // Paints a client area of width x height with the video at rect (client coordinates).
  void paint(cairo_t* cr, int width, int height, const Rect& rect, const FrameBuffer& frames);

 private:
  void copyLatestFrame(const FrameBuffer& frames);

  cairo_surface_t* picture_ = nullptr;  // copy of the latest frame, painted outside the lock
  std::uint64_t pictureSerial_ = 0;
  double pixelAspect_ = 1.0;  // the frame's pixel width / height (anamorphic streams)
  double cropAspect_ = 0.0;   // the display aspect the player's fill rule crops to; 0: none
};

}  // namespace ixo::gtkhost
