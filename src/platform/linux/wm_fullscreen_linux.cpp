// Kept apart: the X11 headers define macros (None, Status, Bool) that must not leak.
#include "platform/linux/wm_fullscreen_linux.h"

#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

namespace ixo::gtkhost {

bool windowManagerDoesFullscreen(GtkWidget* widget) {
#ifdef GDK_WINDOWING_X11
  GdkScreen* screen = gtk_widget_get_screen(widget);
  if (GDK_IS_X11_SCREEN(screen)) {
    return gdk_x11_screen_supports_net_wm_hint(
               screen, gdk_atom_intern_static_string("_NET_WM_STATE_FULLSCREEN")) != FALSE;
  }
#else
  (void)widget;
#endif
  return true;  // Wayland compositors always do
}

}  // namespace ixo::gtkhost
