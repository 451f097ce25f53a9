/*
 * Guards a WebKitWebView. Each navigation action and new-window request goes through the bridge
 * policy, and URLs it sends outside reach open_outside on a later turn of the event loop. Context
 * menus are cut down to editing actions, and downloads on the view's web context are cancelled.
 * When the web process ends, the last URL given to load is reloaded after a delay from backoff_.
 * The constructor blocks wx's own decide-policy and create handlers so these are the only ones,
 * and page_shown_, set once a real page commits, is fed into each navigation decision.
 */
#include "gui/web_view_guard.hpp"

#include <wx/app.h>

#include <algorithm>
#include <vector>

#include "bridge/navigation_policy.hpp"
#include "log/guarded.hpp"
#include "log/logging.hpp"

namespace vyk::gui {
namespace {

constexpr std::string_view kWebViewGuardLogTarget = "vyk_zelt_lib::bridge";

// Handlers already connected to the view's signal (wx's own) stop running;
// ours, connected after, is the only one.
void take_over_signal(gpointer instance, const char* signal, GCallback handler, gpointer data) {
  // The signal's id for the view's actual type, used to match its handlers.
  const guint id = g_signal_lookup(signal, G_OBJECT_TYPE(instance));
  int blocked = 0;
  // Each pass finds one still-unblocked handler for the signal and blocks it, so the next search
  // skips it; the loop ends when none is left. Ours is connected after the loop and so stays
  // unblocked.
  while (const gulong handler_id = g_signal_handler_find(
             instance, static_cast<GSignalMatchType>(G_SIGNAL_MATCH_ID | G_SIGNAL_MATCH_UNBLOCKED), id, 0, nullptr,
             nullptr, nullptr)) {
    g_signal_handler_block(instance, handler_id);
    ++blocked;
  }
  log::debug(kWebViewGuardLogTarget, "took over \"{}\" from {} handler(s)", signal, blocked);
  g_signal_connect(instance, signal, handler, data);
}

// Only these stock actions survive in the context menu.
bool is_editing_action(WebKitContextMenuAction action) {
  switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_COPY:
    case WEBKIT_CONTEXT_MENU_ACTION_CUT:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
    case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
    case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL: return true;
    default: return false;
  }
}

std::string_view termination_reason(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED: return "crashed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT: return "exceeded its memory limit";
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API: return "was ended by the program";
  }
  // Any reason other than the three above.
  return "ended";
}

}  // namespace

// also_allowed is handed unchanged to bridge::decide_navigation on each navigation.
WebViewGuard::WebViewGuard(WebKitWebView* view, std::function<void(std::string)> open_outside, std::string also_allowed)
    : view_(view), open_outside_(std::move(open_outside)), also_allowed_(std::move(also_allowed)) {
  take_over_signal(view_, "decide-policy", G_CALLBACK(&WebViewGuard::on_decide_policy), this);
  take_over_signal(view_, "create", G_CALLBACK(&WebViewGuard::on_create), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(&WebViewGuard::on_load_changed), this);
  g_signal_connect(view_, "context-menu", G_CALLBACK(&WebViewGuard::on_context_menu), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(&WebViewGuard::on_web_process_terminated), this);
  g_signal_connect(webkit_web_view_get_context(view_), "download-started",
                   G_CALLBACK(&WebViewGuard::on_download_started), this);
}

void WebViewGuard::load(std::string url) {
  // Kept so on_reload_due can load the same URL after the web process ends.
  page_url_ = std::move(url);
  webkit_web_view_load_uri(view_, page_url_.c_str());
}

void WebViewGuard::hand_outside(std::string url) {
  log::debug(kWebViewGuardLogTarget, "handing {} to the system's opener", url);
  // After the signal has returned: the opener may start a program.
  wxTheApp->CallAfter([this, url = std::move(url)] { open_outside_(url); });
}

void WebViewGuard::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
  // Only a committed load counts. A commit of about:blank leaves page_shown_ unchanged, and
  // nothing here ever sets it back to false.
  if (event != WEBKIT_LOAD_COMMITTED) return;
  const char* uri = webkit_web_view_get_uri(view);
  if (uri != nullptr && std::string_view(uri) != "about:blank") static_cast<WebViewGuard*>(self)->page_shown_ = true;
}

gboolean WebViewGuard::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                        gpointer self) {
  // If the lambda throws, FALSE lets WebKit apply its default decision.
  return log::guarded(kWebViewGuardLogTarget, "deciding a navigation", gboolean{FALSE}, [&]() -> gboolean {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;  // WebKit's own choice
    return static_cast<WebViewGuard*>(self)->decide_navigation(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  });
}

gboolean WebViewGuard::decide_navigation(WebKitNavigationPolicyDecision* decision) {
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(decision);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string url = uri != nullptr ? uri : "";
  bridge::NavigationRequest request;
  request.url = url;
  // True only for a link click that came from a user gesture; a link navigation started by a
  // script without a gesture gives false.
  request.user_link_click =
      webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
      webkit_navigation_action_is_user_gesture(action);
  request.app_page_shown = page_shown_;
  switch (bridge::decide_navigation(request, also_allowed_)) {
    case bridge::NavigationVerdict::allow: return FALSE;  // WebKit goes on and loads it
    case bridge::NavigationVerdict::open_outside:
      // The decision is ignored before returning TRUE, so WebKit does not load the URL itself.
      webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
      hand_outside(url);
      return TRUE;
    // refuse leaves the switch, as does any verdict not listed, and reaches the shared ignore and
    // warning below.
    case bridge::NavigationVerdict::refuse: break;
  }
  webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
  log::warn(kWebViewGuardLogTarget, "blocked navigation away from the app to {}", url);
  return TRUE;
}

// Every path, including an exception, returns nullptr, so WebKit never opens a new view; allowed
// URLs go to the system's opener instead.
GtkWidget* WebViewGuard::on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer self) {
  return log::guarded(kWebViewGuardLogTarget, "opening a new window", static_cast<GtkWidget*>(nullptr),
                      [&]() -> GtkWidget* {
                        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
                        std::string url = uri != nullptr ? uri : "";
                        if (bridge::decide_new_window(url) == bridge::NavigationVerdict::open_outside) {
                          static_cast<WebViewGuard*>(self)->hand_outside(std::move(url));
                        } else {
                          log::warn(kWebViewGuardLogTarget, "refused a new window for {}", url);
                        }
                        return nullptr;  // never a view of ours
                      });
}

gboolean WebViewGuard::on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                                       gpointer) {
  return log::guarded(kWebViewGuardLogTarget, "building the context menu", gboolean{TRUE}, [&]() -> gboolean {
    // Items are gathered first and removed afterwards, so the item list is not changed while it is
    // being walked.
    std::vector<WebKitContextMenuItem*> dropped;
    for (GList* item = webkit_context_menu_get_items(menu); item != nullptr; item = item->next) {
      auto* entry = static_cast<WebKitContextMenuItem*>(item->data);
      if (!is_editing_action(webkit_context_menu_item_get_stock_action(entry))) dropped.push_back(entry);
    }
    for (WebKitContextMenuItem* entry : dropped) webkit_context_menu_remove(menu, entry);
    // If nothing is left, TRUE suppresses the menu entirely; the exception fallback TRUE also
    // shows no menu.
    return webkit_context_menu_get_n_items(menu) == 0 ? TRUE : FALSE;  // TRUE: no menu
  });
}

// Connected on the web context, so this cancels downloads started by any view that shares the
// context.
void WebViewGuard::on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  log::guarded(kWebViewGuardLogTarget, "refusing a download", [&] {
    WebKitURIRequest* request = webkit_download_get_request(download);
    // The URI is read before the cancel so it can be logged.
    const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
    webkit_download_cancel(download);
    log::warn(kWebViewGuardLogTarget, "refused a download of {}", uri != nullptr ? uri : "");
  });
}

void WebViewGuard::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self) {
  log::guarded(kWebViewGuardLogTarget, "recovering the page", [&] {
    auto* guard = static_cast<WebViewGuard*>(self);
    const auto delay = guard->backoff_.next_delay(app::ReloadBackoff::Clock::now());
    log::error(kWebViewGuardLogTarget, "the page's web process {}; reloading the page in {} s",
               termination_reason(reason), delay.count());
    // Any pending reload is removed, so only one timer exists and a repeated termination restarts
    // it with the new delay.
    if (guard->reload_source_ != 0) g_source_remove(guard->reload_source_);
    guard->reload_source_ =
        g_timeout_add(static_cast<guint>(std::chrono::milliseconds(delay).count()), &WebViewGuard::on_reload_due, self);
  });
}

gboolean WebViewGuard::on_reload_due(gpointer self) {
  auto* guard = static_cast<WebViewGuard*>(self);
  // Cleared first because returning G_SOURCE_REMOVE destroys the source, and
  // on_web_process_terminated must not remove that id again.
  guard->reload_source_ = 0;
  log::guarded(kWebViewGuardLogTarget, "reloading the page", [&] {
    // An empty page_url_ means load was never called, so nothing is reloaded.
    if (!guard->page_url_.empty()) webkit_web_view_load_uri(guard->view_, guard->page_url_.c_str());
  });
  return G_SOURCE_REMOVE;
}

}  // namespace vyk::gui
