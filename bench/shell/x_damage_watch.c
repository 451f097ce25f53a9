/* Prints every rectangle the X server reports as drawn into one window
 * (the DAMAGE extension, raw rectangles), one line each: the wall-clock time
 * in seconds, then x, y, width and height. Runs for the given seconds.
 *
 * usage: x_damage_watch WINDOW-ID SECONDS
 * Built by bench/shell/dashboard_damage.py (cc ... -lXdamage -lX11). */
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/select.h>
#include <time.h>

static double now(void) {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return (double)ts.tv_sec + (double)ts.tv_nsec / 1e9;
}

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: x_damage_watch WINDOW-ID SECONDS\n");
    return 2;
  }
  Display* display = XOpenDisplay(NULL);
  if (display == NULL) {
    fprintf(stderr, "x_damage_watch: cannot open the display\n");
    return 1;
  }
  int event_base = 0;
  int error_base = 0;
  if (!XDamageQueryExtension(display, &event_base, &error_base)) {
    fprintf(stderr, "x_damage_watch: the X server has no DAMAGE extension\n");
    return 1;
  }
  const Window window = (Window)strtoul(argv[1], NULL, 0);
  const double end = now() + atof(argv[2]);
  XDamageCreate(display, window, XDamageReportRawRectangles);
  XFlush(display);
  const int fd = ConnectionNumber(display);
  while (now() < end) {
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == event_base + XDamageNotify) {
        const XDamageNotifyEvent* damage = (const XDamageNotifyEvent*)&event;
        printf("%.3f %d %d %d %d\n", now(), damage->area.x, damage->area.y, damage->area.width, damage->area.height);
      }
    }
    fflush(stdout);
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(fd, &readable);
    struct timeval wait = {0, 100000};
    select(fd + 1, &readable, NULL, NULL, &wait);
  }
  XCloseDisplay(display);
  return 0;
}
