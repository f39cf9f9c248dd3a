// The "geom" diagnostic event: where the video surface really is, for the page's geom().
#pragma once
#include <string>

#include "shell/geometry.h"

namespace ixo {

class ShellWindowLogic;

struct GeomInfo {
  long x = 0, y = 0, w = 0, h = 0;  // video surface in the main window's client coordinates
  long cw = 0, ch = 0;              // client area size
  bool visible = false;             // video surface shown
  double videoRectW = 0;            // fractional width of the video area (0: whole window)
  bool fullscreen = false;
  bool videoActive = false;
  bool userWindowed = false;
};

// {"ev":"geom","payload":{"x":..,"y":..,"w":..,"h":..,"cw":..,"ch":..,"visible":..,
// "vw":<3 decimals>,"full":..,"active":..,"userWindowed":..}}
std::string formatGeomEvent(const GeomInfo& geom);

// The geometry a host reads (the video surface in client coordinates, the client size, whether
// the surface is shown) joined with the window logic's flags.
GeomInfo geomFromWindow(const ShellWindowLogic& window, const Rect& videoSurface, int cw, int ch, bool visible);

}  // namespace ixo
