// Keeps the web view an app window rather than a browser: WebKit's own
// signals for navigation, new windows, the context menu, downloads and the
// end of the web process are answered here instead of by wx.
//
// - A navigation is decided by bridge::decide_navigation: the window shows
//   only the app's pages (and never the empty start page again once a page
//   was shown); a link a person followed to an http, https,
//   mailto or tel address goes to the URL opener instead.
// - A new-window request never makes a view: its address goes to the URL
//   opener when the opener's scope allows it. (wx 3.2's own "create" handler
//   hands back the opener's view, which ends the process inside WebKit.)
// - The context menu keeps only its editing entries (cut, copy, paste,
//   delete, select all) and is not shown when none is left.
// - Every download is cancelled.
// - When the web process ends, an ERROR names the reason and the page is
//   loaded again after app::ReloadBackoff's delay.
// UI thread only; the guard must outlive the view's signals (it lives as
// long as the application).
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <string>

#include "app/reload_backoff.hpp"

namespace vyk::gui {

class WebViewGuard {
 public:
  // `open_outside` is called on the UI thread, after the WebKit signal has
  // returned, with an address within the opener's scope. `also_allowed` is
  // one more address the window may show (a test build's start page).
  WebViewGuard(WebKitWebView* view, std::function<void(std::string)> open_outside, std::string also_allowed);
  WebViewGuard(const WebViewGuard&) = delete;
  WebViewGuard& operator=(const WebViewGuard&) = delete;

  // Loads the page the window shows from now on.
  void load(std::string url);

 private:
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent, gpointer);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer);
  static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer);
  static void on_download_started(WebKitWebContext*, WebKitDownload*, gpointer);
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer);
  static gboolean on_reload_due(gpointer);

  gboolean decide_navigation(WebKitNavigationPolicyDecision* decision);
  void hand_outside(std::string url);

  WebKitWebView* view_;
  std::function<void(std::string)> open_outside_;
  std::string also_allowed_;
  std::string page_url_;
  bool page_shown_ = false;  // a page other than the empty one has been shown
  app::ReloadBackoff backoff_;
  guint reload_source_ = 0;
};

}  // namespace vyk::gui
