#include "gui/first_page_load.hpp"

#include <string_view>
#include <utility>

#include "log/guarded.hpp"

namespace vyk::gui {
namespace {

constexpr std::string_view kFirstPageLoadLogTarget = "vyk_zelt_lib";

// Whether the view's main resource is a page of its own: not the blank page,
// nor the error page WebKit shows after a failed load (its resource is
// "about:blank", shown under the address that failed).
bool page_resource(WebKitWebView* view) {
  WebKitWebResource* resource = webkit_web_view_get_main_resource(view);
  const char* uri = resource != nullptr ? webkit_web_resource_get_uri(resource) : nullptr;
  return uri != nullptr && std::string_view(uri) != "about:blank";
}

}  // namespace

FirstPageLoad::FirstPageLoad(WebKitWebView* view, std::function<void()> on_loaded)
    : view_(view), on_loaded_(std::move(on_loaded)) {
  changed_handler_ = g_signal_connect(view_, "load-changed", G_CALLBACK(&FirstPageLoad::on_load_changed), this);
  failed_handler_ = g_signal_connect(view_, "load-failed", G_CALLBACK(&FirstPageLoad::on_load_failed), this);
}

FirstPageLoad::~FirstPageLoad() {
  g_signal_handler_disconnect(view_, changed_handler_);
  g_signal_handler_disconnect(view_, failed_handler_);
}

void FirstPageLoad::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
  auto* load = static_cast<FirstPageLoad*>(self);
  if (event == WEBKIT_LOAD_STARTED) load->load_failed_ = false;
  if (event != WEBKIT_LOAD_FINISHED || load->load_failed_ || load->told_ || !page_resource(view)) return;
  load->told_ = true;
  log::guarded(kFirstPageLoadLogTarget, "telling that the page has loaded", load->on_loaded_);
}

gboolean FirstPageLoad::on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer self) {
  static_cast<FirstPageLoad*>(self)->load_failed_ = true;
  return FALSE;  // WebKit and wx go on with their own handling
}

}  // namespace vyk::gui
