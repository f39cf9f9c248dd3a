// Turns a decoded frame into the picture the video surface paints: the part of the frame to
// show (the whole picture, or its centre under the fill rule), fitted to the video area with
// its display aspect (anamorphic pixels widened), scaled with filtering in YUV (a byte and a
// half per pixel) to exactly the painted size, then converted to RGB there, so the display
// server only copies it.
// Plain functions, any thread.
#pragma once
#include <cstdint>

#include "player/frame_buffer.h"

namespace ixo::gtkhost {

// Where a frame goes in an area of areaWidth x areaHeight pixels.
struct VideoFit {
  int sourceX = 0, sourceY = 0, sourceWidth = 0, sourceHeight = 0;  // the part shown, in frame pixels
  int x = 0, y = 0, width = 0, height = 0;  // where it is painted in the area (centred)
  bool empty() const { return width <= 0 || height <= 0 || sourceWidth <= 0 || sourceHeight <= 0; }
  friend bool operator==(const VideoFit&, const VideoFit&) = default;
};

// The largest centred box of the area with the shown part's display aspect. The source
// rectangle starts on even pixels (4:2:0 chroma covers two by two).
VideoFit fitVideo(const FrameView& frame, int areaWidth, int areaHeight);

// Converts frame's fit.sourceX.. rectangle to B,G,R,X pixels of fit.width x fit.height at
// target (stride bytes per row), with BT.709 colours for HD and BT.601 below it.
void scaleFrame(const FrameView& frame, const VideoFit& fit, std::uint8_t* target, int stride);

}  // namespace ixo::gtkhost
