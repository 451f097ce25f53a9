/* Prints every drawing the X server reports into the top-level window with
 * the given name, from the window's creation on (the DAMAGE extension): one
 * line each, the wall-clock time in seconds, then the share of the window's
 * pixels that are pure black right after it ("-" when no picture was taken:
 * pictures are taken at most every 30 ms). Runs for the given seconds.
 * Start it before the program.
 *
 * usage: x_frames NAME SECONDS
 * Built by bench/shell/first_frame_vs_floor.py (cc ... -lXdamage -lX11). */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/select.h>
#include <time.h>

static double now(void) {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return (double)ts.tv_sec + (double)ts.tv_nsec / 1e9;
}

static int has_name(Display* display, Window window, const char* name) {
  char* window_name = NULL;
  if (!XFetchName(display, window, &window_name) || window_name == NULL) return 0;
  const int same = strcmp(window_name, name) == 0;
  XFree(window_name);
  return same;
}

static int ignore_errors(Display* display, XErrorEvent* error) {
  (void)display;
  (void)error;
  return 0;
}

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
  Display* display = XOpenDisplay(NULL);
  if (display == NULL) {
    fprintf(stderr, "x_frames: cannot open the display\n");
    return 1;
  }
  int event_base = 0;
  int error_base = 0;
  if (!XDamageQueryExtension(display, &event_base, &error_base)) {
    fprintf(stderr, "x_frames: the X server has no DAMAGE extension\n");
    return 1;
  }
  XSetErrorHandler(ignore_errors);
  const double end = now() + atof(argv[2]);
  XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
  XFlush(display);
  const int fd = ConnectionNumber(display);
  double last_picture = 0;
  while (now() < end) {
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
      const double at = now();
      const Window window = ((const XDamageNotifyEvent*)&event)->drawable;
      XWindowAttributes attributes;
      if (!has_name(display, window, argv[1]) || !XGetWindowAttributes(display, window, &attributes) ||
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
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(fd, &readable);
    struct timeval wait = {0, 20000};
    select(fd + 1, &readable, NULL, NULL, &wait);
  }
  XCloseDisplay(display);
  return 0;
}
