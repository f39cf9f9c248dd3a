#include "platform/linux/window_style.h"

#include <cstdio>
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

namespace ixo::gtkhost {

void applyWindowStyle(GtkWindow* window) {
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
  char css[192];
  std::snprintf(css, sizeof css,
                "window.ixo-main { background-color: rgb(%d, %d, %d); }"
                " window.ixo-main.ixo-see-through { background-color: transparent; }",
                kBackgroundRed, kBackgroundGreen, kBackgroundBlue);
  GtkCssProvider* provider = gtk_css_provider_new();
  gtk_css_provider_load_from_data(provider, css, -1, nullptr);
  gtk_style_context_add_provider_for_screen(gtk_widget_get_screen(GTK_WIDGET(window)),
                                            GTK_STYLE_PROVIDER(provider),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(provider);
  gtk_style_context_add_class(gtk_widget_get_style_context(GTK_WIDGET(window)), "ixo-main");
#ifdef GDK_WINDOWING_WAYLAND
  // Pixels with alpha, so that the window can leave a hole for the video's own surface below it
  // (a compositor blends every window anyway: nothing more to pay while the window is opaque).
  GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(window));
  if (GDK_IS_WAYLAND_DISPLAY(gdk_screen_get_display(screen)) && gdk_screen_get_rgba_visual(screen) != nullptr) {
    gtk_widget_set_visual(GTK_WIDGET(window), gdk_screen_get_rgba_visual(screen));
  }
#endif
}

void setWindowBackgroundPainted(GtkWidget* window, bool painted) {
  GtkStyleContext* style = gtk_widget_get_style_context(window);
  if (painted) {
    gtk_style_context_remove_class(style, "ixo-see-through");
  } else {
    gtk_style_context_add_class(style, "ixo-see-through");
  }
}

}  // namespace ixo::gtkhost
