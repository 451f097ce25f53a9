/* Prints every drawing the X server reports into the top-level window with
 * the given name, from the window's creation on (the DAMAGE extension): one
 * line each, the wall-clock time in seconds, then the share of the window's
 * pixels that are pure black right after it ("-" when no picture was taken:
 * pictures are taken at most every 30 ms). Runs for the given seconds.
 * Start it before the program, or while the program's window is hidden (a
 * hidden window that exists already is watched from then on).
 *
 * usage: x_frames NAME SECONDS
 * Built by bench/shell/first_frame_vs_floor.py (cc -I tests/support ... -lXdamage -lX11). */
#include <X11/Xutil.h>
#include <stdlib.h>

#include "x_damage.h"

static double black_share(Display* display, Window window, int width, int height) {
  XImage* image = XGetImage(display, window, 0, 0, (unsigned)width, (unsigned)height, AllPlanes, ZPixmap);
  if (image == NULL) return -1;
  unsigned long black = 0;
  for (int y = 0; y < image->height; ++y) {
    for (int x = 0; x < image->width; ++x) black += (XGetPixel(image, x, y) & 0xFFFFFF) == 0;
  }
  const double share = (double)black / ((double)image->width * (double)image->height);
  XDestroyImage(image);
  return share;
}

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: x_frames NAME SECONDS\n");
    return 2;
  }
  int event_base = 0;
  Display* display = x_damage_open("x_frames", &event_base);
  if (display == NULL) return 1;
  XSetErrorHandler(x_damage_ignore_errors);
  const double end = x_damage_now(CLOCK_REALTIME) + atof(argv[2]);
  XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
  const Window hidden = x_damage_find_unmapped(display, DefaultRootWindow(display), argv[1]);
  if (hidden != 0) XDamageCreate(display, hidden, XDamageReportRawRectangles);
  XFlush(display);
  double last_picture = 0;
  while (x_damage_now(CLOCK_REALTIME) < end) {
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == CreateNotify) {
        if (event.xcreatewindow.width >= 200 && event.xcreatewindow.height >= 200) {
          XDamageCreate(display, event.xcreatewindow.window, XDamageReportRawRectangles);
          XFlush(display);
        }
        continue;
      }
      if (event.type != event_base + XDamageNotify) continue;
      const double at = x_damage_now(CLOCK_REALTIME);
      const Window window = ((const XDamageNotifyEvent*)&event)->drawable;
      XWindowAttributes attributes;
      if (!x_damage_has_name(display, window, argv[1]) || !XGetWindowAttributes(display, window, &attributes) ||
          attributes.map_state != IsViewable) {
        continue;
      }
      if (at - last_picture >= 0.03) {
        last_picture = at;
        printf("%.4f %.4f\n", at, black_share(display, window, attributes.width, attributes.height));
      } else {
        printf("%.4f -\n", at);
      }
    }
    fflush(stdout);
    x_damage_wait(display, 20000);
  }
  XCloseDisplay(display);
  return 0;
}
