/* What reaches the screen over a number of seconds, as the X server's damage reports on the root
   window: every drawing of every window when nothing redirects them, the compositing manager's
   own drawing when one does. Prints "<reports> <pixels>". Usage: x_damage_meter SECONDS */
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static double now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const double seconds = atof(argv[1]);
  Display* display = XOpenDisplay(NULL);
  if (display == NULL) return 1;
  int eventBase = 0, errorBase = 0;
  if (!XDamageQueryExtension(display, &eventBase, &errorBase)) return 1;
  XDamageCreate(display, DefaultRootWindow(display), XDamageReportRawRectangles);
  XSync(display, False);
  unsigned long reports = 0;
  unsigned long long pixels = 0;
  const double end = now() + seconds;
  for (double left; (left = end - now()) > 0;) {
    struct pollfd fd = {ConnectionNumber(display), POLLIN, 0};
    if (XPending(display) == 0) poll(&fd, 1, (int)(left * 1000) + 1);
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type != eventBase + XDamageNotify) continue;
      const XDamageNotifyEvent* damage = (const XDamageNotifyEvent*)&event;
      ++reports;
      pixels += (unsigned long long)damage->area.width * (unsigned long long)damage->area.height;
    }
  }
  printf("%lu %llu\n", reports, pixels);
  XCloseDisplay(display);
  return 0;
}
