// Tells once that the web view has loaded its page: the first load that
// finishes without failing, of a page other than the blank one the view
// starts on and the error page WebKit shows after a failed load. The page
// loads in a hidden window too (a start in the tray), so this covers every
// start. WebKit reports a failed load with "load-failed" before the load's
// LOAD_FINISHED.
//
// UI thread only; the object must outlive the view's signals (it lives as
// long as the application).
#pragma once

#include <webkit2/webkit2.h>

#include <functional>

namespace vyk::gui {

class FirstPageLoad {
 public:
  // `on_loaded` runs once, on the UI thread; an exception from it is logged.
  FirstPageLoad(WebKitWebView* view, std::function<void()> on_loaded);
  ~FirstPageLoad();
  FirstPageLoad(const FirstPageLoad&) = delete;
  FirstPageLoad& operator=(const FirstPageLoad&) = delete;

 private:
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent, gpointer);
  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer);

  WebKitWebView* view_;
  std::function<void()> on_loaded_;
  gulong changed_handler_ = 0;
  gulong failed_handler_ = 0;
  bool load_failed_ = false;  // the current load failed
  bool told_ = false;
};

}  // namespace vyk::gui
