/* Baseline of the Linux host benchmark: the smallest GTK 3 window with a WebKitGTK view that
   loads one page, nothing else. Usage: linux_bare_webview URI [WIDTHxHEIGHT] (default 1024x576;
   the idle benchmark gives the shell's window size, since a repaint costs by the pixel). */
#include <gtk/gtk.h>
#include <stdio.h>
#include <webkit2/webkit2.h>

static gboolean quit(GtkWidget* widget, GdkEvent* event, gpointer data) {
  (void)widget; (void)event; (void)data;
  gtk_main_quit();
  return FALSE;
}

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc < 2) return 2;
  int width = 1024, height = 576;
  if (argc > 2 && (sscanf(argv[2], "%dx%d", &width, &height) != 2 || width <= 0 || height <= 0)) return 2;
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), width, height);
  GtkWidget* view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "delete-event", G_CALLBACK(quit), NULL);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
