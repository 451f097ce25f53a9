/* What the small X tools that watch a window's drawing share: the display
 * with its DAMAGE extension, window names, and waiting for the next events.
 * Plain C, header only: the tools are built by CMake (tests/gui) and by the
 * bench scripts (cc -I tests/support ... -lXdamage -lX11). */
#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <stdio.h>
#include <string.h>
#include <sys/select.h>
#include <time.h>

/* Seconds on the given clock (CLOCK_REALTIME to line up with log times). */
static inline double x_damage_now(clockid_t clock) {
  struct timespec ts;
  clock_gettime(clock, &ts);
  return (double)ts.tv_sec + (double)ts.tv_nsec / 1e9;
}

/* Opens the display and checks for DAMAGE, whose first event number goes to
 * *event_base; NULL (with a line on stderr naming `tool`) when either fails. */
static inline Display* x_damage_open(const char* tool, int* event_base) {
  Display* display = XOpenDisplay(NULL);
  if (display == NULL) {
    fprintf(stderr, "%s: cannot open the display\n", tool);
    return NULL;
  }
  int error_base = 0;
  if (!XDamageQueryExtension(display, event_base, &error_base)) {
    fprintf(stderr, "%s: the X server has no DAMAGE extension\n", tool);
    XCloseDisplay(display);
    return NULL;
  }
  return display;
}

static inline int x_damage_has_name(Display* display, Window window, const char* name) {
  char* window_name = NULL;
  if (!XFetchName(display, window, &window_name) || window_name == NULL) return 0;
  const int same = strcmp(window_name, name) == 0;
  XFree(window_name);
  return same;
}

/* The unmapped window named `name` at or below `window`, large enough to be
 * the program's window (GTK's small helper windows carry names too); 0 when
 * there is none. */
static inline Window x_damage_find_unmapped(Display* display, Window window, const char* name) {
  XWindowAttributes attributes;
  if (x_damage_has_name(display, window, name) && XGetWindowAttributes(display, window, &attributes) &&
      attributes.map_state == IsUnmapped && attributes.width >= 200 && attributes.height >= 200) {
    return window;
  }
  Window root_return;
  Window parent_return;
  Window* children = NULL;
  unsigned int count = 0;
  Window found = 0;
  if (XQueryTree(display, window, &root_return, &parent_return, &children, &count)) {
    for (unsigned int i = 0; i < count && found == 0; ++i) {
      found = x_damage_find_unmapped(display, children[i], name);
    }
    if (children != NULL) XFree(children);
  }
  return found;
}

/* Windows come and go while they are watched: their errors are expected. */
static inline int x_damage_ignore_errors(Display* display, XErrorEvent* error) {
  (void)display;
  (void)error;
  return 0;
}

/* Waits at most `microseconds` for the display's next events. */
static inline void x_damage_wait(Display* display, long microseconds) {
  const int fd = ConnectionNumber(display);
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(fd, &readable);
  struct timeval wait = {0, microseconds};
  select(fd + 1, &readable, NULL, NULL, &wait);
}
