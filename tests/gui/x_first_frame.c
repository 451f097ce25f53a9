/* Waits for the top-level window with the given name to be drawn after it is
 * mapped (or mapped again, when it was hidden), then prints what its first
 * drawn frame holds: its size, the share of its pixels that are pure black
 * and their mean brightness (the brightest channel, 0-255), one line
 * "WIDTHxHEIGHT BLACK_SHARE MEAN_LEVEL". Exits 1 when no such frame
 * comes within the given seconds.
 *
 * Every top-level window created from the start on, and a hidden one that
 * exists already, is watched through the DAMAGE extension, so the first
 * drawing into the window is seen, before anything else is drawn over it.
 * Start it before the program (or before showing the hidden window again).
 *
 * usage: x_first_frame NAME SECONDS */
#include <X11/Xutil.h>
#include <stdlib.h>

#include "x_damage.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: x_first_frame NAME SECONDS\n");
    return 2;
  }
  int event_base = 0;
  Display* display = x_damage_open("x_first_frame", &event_base);
  if (display == NULL) return 1;
  XSetErrorHandler(x_damage_ignore_errors);
  const double end = x_damage_now(CLOCK_MONOTONIC) + atof(argv[2]);
  /* New top-level windows are watched from their creation on; a hidden one
   * that exists already from now on. */
  const Window root = DefaultRootWindow(display);
  XSelectInput(display, root, SubstructureNotifyMask);
  const Window hidden = x_damage_find_unmapped(display, root, argv[1]);
  if (hidden != 0) XDamageCreate(display, hidden, XDamageReportNonEmpty);
  XFlush(display);
  while (x_damage_now(CLOCK_MONOTONIC) < end) {
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == CreateNotify) {
        if (event.xcreatewindow.width >= 200 && event.xcreatewindow.height >= 200) {
          XDamageCreate(display, event.xcreatewindow.window, XDamageReportNonEmpty);
          XFlush(display);
        }
        continue;
      }
      if (event.type != event_base + XDamageNotify) continue;
      const XDamageNotifyEvent* damage = (const XDamageNotifyEvent*)&event;
      const Window window = damage->drawable;
      XWindowAttributes attributes;
      XImage* image = NULL;
      if (x_damage_has_name(display, window, argv[1]) && XGetWindowAttributes(display, window, &attributes) &&
          attributes.map_state == IsViewable) {
        image = XGetImage(display, window, 0, 0, (unsigned)attributes.width, (unsigned)attributes.height, AllPlanes,
                          ZPixmap);
      }
      if (image == NULL) {
        /* Not yet the window's first visible frame: report the next. */
        XDamageSubtract(display, damage->damage, None, None);
        XFlush(display);
        continue;
      }
      unsigned long black = 0;
      double level = 0;
      for (int y = 0; y < image->height; ++y) {
        for (int x = 0; x < image->width; ++x) {
          const unsigned long pixel = XGetPixel(image, x, y) & 0xFFFFFF;
          const unsigned long red = pixel >> 16, green = (pixel >> 8) & 0xFF, blue = pixel & 0xFF;
          black += pixel == 0;
          level += (double)(red > green ? (red > blue ? red : blue) : (green > blue ? green : blue));
        }
      }
      const double pixels = (double)image->width * (double)image->height;
      printf("%dx%d %.4f %.1f\n", image->width, image->height, (double)black / pixels, level / pixels);
      XDestroyImage(image);
      XCloseDisplay(display);
      return 0;
    }
    x_damage_wait(display, 20000);
  }
  fprintf(stderr, "x_first_frame: \"%s\" drew nothing\n", argv[1]);
  return 1;
}
