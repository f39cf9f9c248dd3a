// Whether the window manager puts windows into fullscreen itself. Without one (a bare X
// server) the shell makes the window borderless and covers the monitor by hand.
#pragma once
#include <gtk/gtk.h>

namespace ixo::gtkhost {

bool windowManagerDoesFullscreen(GtkWidget* widget);

}  // namespace ixo::gtkhost
