/* Prints every rectangle the X server reports as drawn into one window
 * (the DAMAGE extension, raw rectangles), one line each: the wall-clock time
 * in seconds, then x, y, width and height. Runs for the given seconds.
 *
 * usage: x_damage_watch WINDOW-ID SECONDS
 * Built by bench/shell/dashboard_damage.py (cc -I tests/support ... -lXdamage -lX11). */
#include <stdlib.h>

#include "x_damage.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: x_damage_watch WINDOW-ID SECONDS\n");
    return 2;
  }
  int event_base = 0;
  Display* display = x_damage_open("x_damage_watch", &event_base);
  if (display == NULL) return 1;
  const Window window = (Window)strtoul(argv[1], NULL, 0);
  const double end = x_damage_now(CLOCK_REALTIME) + atof(argv[2]);
  XDamageCreate(display, window, XDamageReportRawRectangles);
  XFlush(display);
  while (x_damage_now(CLOCK_REALTIME) < end) {
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == event_base + XDamageNotify) {
        const XDamageNotifyEvent* damage = (const XDamageNotifyEvent*)&event;
        printf("%.3f %d %d %d %d\n", x_damage_now(CLOCK_REALTIME), damage->area.x, damage->area.y, damage->area.width,
               damage->area.height);
      }
    }
    fflush(stdout);
    x_damage_wait(display, 100000);
  }
  XCloseDisplay(display);
  return 0;
}
