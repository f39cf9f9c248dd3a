// The look of the main window: title, background colour, dark theme.
#pragma once
#include <gtk/gtk.h>

namespace ixo::gtkhost {

// The window's background: red 18, green 21, blue 40.
inline constexpr int kBackgroundRed = 18;
inline constexpr int kBackgroundGreen = 21;
inline constexpr int kBackgroundBlue = 40;

// Prefers the dark variant of the theme (dark title bar where the window manager follows it)
// and paints the window's background colour. Before the window is shown.
void applyWindowStyle(GtkWindow* window);

// Whether the window paints its background or leaves it to its children (transparent, claiming
// no opaque region): a video surface of its own under the window needs the latter.
void setWindowBackgroundPainted(GtkWidget* window, bool painted);

}  // namespace ixo::gtkhost
