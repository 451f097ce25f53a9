// Lets a page that finished loading while its window is hidden (a start
// from launch at login, a reload in the tray) draw its first frame before
// the window is shown. WebKit lays out, styles and draws a page only while
// its view is mapped, so such a page used to do all of that for the first
// time when the window was first opened, a black window for seconds.
//
// When a load finishes while the window is hidden, the page is left to
// boot hidden until its root element holds content; then the web view
// alone is mapped inside the unmapped window: nothing reaches the screen
// (the window stays unmapped and off the taskbar), but WebKit counts the
// page as visible and draws it. Once the page has drawn a frame (its second
// animation frame has run) the view is unmapped again and the page is
// hidden once more, so it polls and animates only for that moment. The
// drawn page stays with the view, and the first show paints it at once.
// A page that has not drawn within 5 s is hidden all the same.
//
// UI thread only; the object must outlive the view's signals (it lives as
// long as the application).
#pragma once

#include <webkit2/webkit2.h>

namespace vyk::gui {

class HiddenFirstFrame {
 public:
  explicit HiddenFirstFrame(WebKitWebView* view);
  ~HiddenFirstFrame();
  HiddenFirstFrame(const HiddenFirstFrame&) = delete;
  HiddenFirstFrame& operator=(const HiddenFirstFrame&) = delete;

 private:
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent, gpointer);
  static void on_content(GObject*, GAsyncResult*, gpointer);
  static void on_frame_drawn(GObject*, GAsyncResult*, gpointer);
  static gboolean on_deadline(gpointer);

  bool window_hidden() const;
  void run_script(const char* body, GAsyncReadyCallback done);
  void stop_waiting();
  void wait_for_content();
  void draw();
  void hide_again(bool drawn);

  WebKitWebView* view_;
  gulong load_handler_ = 0;
  GCancellable* pending_ = nullptr;  // the script being waited for
  guint deadline_ = 0;               // while the view is mapped for drawing
  bool drawing_ = false;
};

}  // namespace vyk::gui
