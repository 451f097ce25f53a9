#include "gui/hidden_first_frame.hpp"

#include <string_view>

#include "log/guarded.hpp"
#include "log/logging.hpp"

namespace vyk::gui {
namespace {

constexpr std::string_view kHiddenFrameLogTarget = "vyk_zelt_lib";

// How long the page may count as visible while it draws in the hidden window.
constexpr guint kDrawDeadlineMs = 5000;

// Settles once the page has put content into its root element (its empty
// start-up placeholder does not count). Runs while the page is hidden.
constexpr const char* kWaitForContent = R"(
  const root = document.getElementById('root');
  if (!root) return false;
  const filled = () => root.querySelector(':scope > * > *') !== null;
  if (filled()) return true;
  return await new Promise((resolve) => {
    const watch = new MutationObserver(() => {
      if (!filled()) return;
      watch.disconnect();
      resolve(true);
    });
    watch.observe(root, { childList: true, subtree: true });
  });
)";

// Settles once the page has run its second animation frame: the frame it
// drew in the rendering update of the first has reached the view by then.
constexpr const char* kWaitForFrame =
    "return await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => resolve(true))));";

// The scripts run in a world of their own: the page sees nothing of them.
constexpr const char* kScriptWorld = "vyk-first-frame";

bool true_result(GObject* view, GAsyncResult* result, bool& cancelled) {
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  cancelled = error != nullptr && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
  if (error != nullptr) g_error_free(error);
  const bool yes = value != nullptr && jsc_value_is_boolean(value) && jsc_value_to_boolean(value);
  if (value != nullptr) g_object_unref(value);
  return yes;
}

}  // namespace

HiddenFirstFrame::HiddenFirstFrame(WebKitWebView* view) : view_(view) {
  load_handler_ = g_signal_connect(view_, "load-changed", G_CALLBACK(&HiddenFirstFrame::on_load_changed), this);
}

HiddenFirstFrame::~HiddenFirstFrame() {
  g_signal_handler_disconnect(view_, load_handler_);
  stop_waiting();
}

void HiddenFirstFrame::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  const char* uri = webkit_web_view_get_uri(view);
  if (uri == nullptr || std::string_view(uri) == "about:blank") return;
  log::guarded(kHiddenFrameLogTarget, "waiting for a page in a hidden window",
               [&] { static_cast<HiddenFirstFrame*>(self)->wait_for_content(); });
}

bool HiddenFirstFrame::window_hidden() const {
  return !gtk_widget_get_mapped(gtk_widget_get_toplevel(GTK_WIDGET(view_)));
}

void HiddenFirstFrame::run_script(const char* body, GAsyncReadyCallback done) {
  pending_ = g_cancellable_new();
  webkit_web_view_call_async_javascript_function(view_, body, -1, nullptr, kScriptWorld, nullptr, pending_, done, this);
}

void HiddenFirstFrame::stop_waiting() {
  if (deadline_ != 0) {
    g_source_remove(deadline_);
    deadline_ = 0;
  }
  if (pending_ != nullptr) {
    g_cancellable_cancel(pending_);
    g_object_unref(pending_);
    pending_ = nullptr;
  }
}

void HiddenFirstFrame::wait_for_content() {
  // A page loaded afresh starts over (a reload in the tray).
  if (drawing_) hide_again(false);
  stop_waiting();
  if (window_hidden()) run_script(kWaitForContent, &HiddenFirstFrame::on_content);
}

void HiddenFirstFrame::on_content(GObject* view, GAsyncResult* result, gpointer self) {
  bool cancelled = false;
  const bool filled = true_result(view, result, cancelled);
  if (cancelled) return;  // a newer load, or the object is gone
  log::guarded(kHiddenFrameLogTarget, "drawing a page in a hidden window", [&] {
    auto* frame = static_cast<HiddenFirstFrame*>(self);
    frame->stop_waiting();
    if (filled) frame->draw();
  });
}

void HiddenFirstFrame::draw() {
  auto* widget = GTK_WIDGET(view_);
  // The view has its size from the window's first show (the window is
  // shown at creation). Shown meanwhile: nothing to do.
  if (!window_hidden() || !gtk_widget_get_realized(widget) || !gtk_widget_get_visible(widget) ||
      !gtk_widget_get_child_visible(widget)) {
    return;
  }
  gtk_widget_map(widget);
  drawing_ = true;
  run_script(kWaitForFrame, &HiddenFirstFrame::on_frame_drawn);
  deadline_ = g_timeout_add(kDrawDeadlineMs, &HiddenFirstFrame::on_deadline, this);
}

void HiddenFirstFrame::on_frame_drawn(GObject* view, GAsyncResult* result, gpointer self) {
  bool cancelled = false;
  const bool drawn = true_result(view, result, cancelled);
  if (cancelled) return;  // the deadline came first, a newer load, or the object is gone
  log::guarded(kHiddenFrameLogTarget, "hiding a page drawn in a hidden window",
               [&] { static_cast<HiddenFirstFrame*>(self)->hide_again(drawn); });
}

gboolean HiddenFirstFrame::on_deadline(gpointer self) {
  auto* frame = static_cast<HiddenFirstFrame*>(self);
  frame->deadline_ = 0;
  log::guarded(kHiddenFrameLogTarget, "hiding a page in a hidden window", [&] { frame->hide_again(false); });
  return G_SOURCE_REMOVE;
}

void HiddenFirstFrame::hide_again(bool drawn) {
  stop_waiting();
  drawing_ = false;
  // Shown meanwhile: the view stays mapped with its window. Shown and hidden
  // again: hiding the window has unmapped the view already.
  auto* widget = GTK_WIDGET(view_);
  if (window_hidden() && gtk_widget_get_mapped(widget)) gtk_widget_unmap(widget);
  if (drawn) {
    log::debug(kHiddenFrameLogTarget, "the page drew its first frame while the window is hidden");
  } else {
    log::warn(kHiddenFrameLogTarget, "the page did not draw while the window is hidden; it draws when first shown");
  }
}

}  // namespace vyk::gui
