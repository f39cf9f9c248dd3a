// Whether what the window painted leaves a rectangle see-through: every pixel of it fully
// transparent in the window's buffer. Over the video, that is a page drawing nothing there
// (a UI whose controls have faded); a subtitle, a bar or a popover makes it false.
#pragma once
#include <cairo.h>

namespace ixo::gtkhost {

// `cr` paints into the window's buffer; the rectangle is in its user units. False when the
// buffer is not an ARGB image in memory or does not hold the whole rectangle (nothing can be told
// of it: count it drawn over).
bool leavesSeeThrough(cairo_t* cr, double x, double y, double width, double height);

}  // namespace ixo::gtkhost
