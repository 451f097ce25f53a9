// The floor for the program's start: a bare wxWebView window that loads the
// same embedded page from the same custom scheme with the same bridge script,
// and answers the page's first get_rig_health (with a fixed snapshot); every
// other call is rejected at once as an unknown command, so the page never
// waits on one. It logs "get_rig_health answered" at the same log target as
// the program, so bench/shell/start_vs_floor.py reads both the same way, and
// exits a second later (with VYK_FLOOR_STAY set it stays until stopped).
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#include <wx/app.h>
#include <wx/filesys.h>
#include <wx/frame.h>
#include <wx/mstream.h>
#include <wx/timer.h>
#include <wx/webview.h>

#include <cstdlib>
#include <string>

#include "bridge/dispatcher.hpp"
#include "bridge/page_bridge.hpp"
#include "bridge/page_envelopes.hpp"
#include "json/record.hpp"
#include "log/logging.hpp"
#include "manifest/assets.hpp"
#include "manifest/ui_assets.hpp"
#include "records/page_records.hpp"

namespace {

constexpr std::string_view kBridgeTarget = "vyk_zelt_lib::bridge";

// Serves the embedded page's files for the custom scheme; a URI outside the app origin, or a path
// serve_asset does not know, gets no file, so the web view sees it as missing.
class AssetHandler final : public wxWebViewHandler {
 public:
  AssetHandler() : wxWebViewHandler(std::string(vyk::bridge::kAppScheme)) {}

  wxFSFile* GetFile(const wxString& uri) override {
    const std::string path = uri.utf8_string();
    const std::string origin(vyk::bridge::kAppOrigin);
    if (!path.starts_with(origin)) return nullptr;
    // Only the part of the URI after the origin is looked up among the embedded assets.
    auto asset = vyk::manifest::serve_asset(vyk::manifest::ui_assets(), path.substr(origin.size()));
    if (!asset) return nullptr;
    wxMemoryOutputStream bytes;
    bytes.Write(asset->body.data(), asset->body.size());
    // The body is handed over as an in-memory stream with the asset's content type, and the
    // current time as its modification time.
    return new wxFSFile(new wxMemoryInputStream(bytes), uri, wxString::FromUTF8(std::string(asset->content_type)),
                        wxEmptyString, wxDateTime::Now());
  }
};

class FloorApp final : public wxApp {
 public:
  bool OnInit() override {
    vyk::log::install();
    vyk::log::debug(kBridgeTarget, "floor: creating the window");
    auto* frame = new wxFrame(nullptr, wxID_ANY, "floor");
    frame->SetClientSize(1280, 800);
    // The scheme is made secure and CORS-enabled on the default context before the web view
    // exists, so the start page and its requests load as from a secure origin.
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(webkit_web_context_get_default());
    const std::string scheme(vyk::bridge::kAppScheme);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());

    // Built in two steps so the handler is registered before Create; on WebKit2, wxWebView accepts
    // handlers only before creation.
    webview_ = wxWebView::New();
    webview_->RegisterHandler(wxSharedPtr<wxWebViewHandler>(new AssetHandler));
    webview_->Create(frame, wxID_ANY, wxWebViewDefaultURLStr);
    // This build's backend is the GTK WebKitWebView, which the script injection and the message
    // handler below need.
    view_ = static_cast<WebKitWebView*>(webview_->GetNativeBackend());
    vyk::log::debug(kBridgeTarget, "floor: web view created");
    WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view_);
    const std::string source(vyk::manifest::bridge_script());
    // Injected at document start in the top frame only, so the bridge exists before any page
    // script runs.
    WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    // The signal's detail and the registered handler name must both be "vyk", the name the bridge
    // script posts to.
    g_signal_connect(content, "script-message-received::vyk", G_CALLBACK(&FloorApp::on_message), this);
    webkit_user_content_manager_register_script_message_handler(content, "vyk");
    webview_->Bind(wxEVT_WEBVIEW_LOADED, [](wxWebViewEvent& event) {
      vyk::log::debug(kBridgeTarget, "page loaded: {}", event.GetURL().utf8_string());
    });
    webview_->LoadURL(std::string(vyk::bridge::kAppStartUrl));
    frame->Show();
    return true;
  }

 private:
  // Handles the page's messages until the first get_rig_health is answered; after that, and for
  // non-string values, nothing is sent back.
  static void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self) {
    auto* app = static_cast<FloorApp*>(self);
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!jsc_value_is_string(value) || app->answered_) return;
    gchar* text = jsc_value_to_string(value);
    auto read = vyk::bridge::parse_page_message(text != nullptr ? text : "");
    g_free(text);
    if (!read) {
      // A message that cannot be parsed can be rejected only if an id was read from it; otherwise
      // it is dropped.
      if (read.error().id) {
        app->deliver(vyk::bridge::reject_envelope(*read.error().id, vyk::json::to_compact(read.error().reason)));
      }
      return;
    }
    if (read->cmd != "get_rig_health") {
      const std::string error = vyk::bridge::not_found_text(read->cmd);
      app->deliver(vyk::bridge::reject_envelope(read->id, vyk::json::to_compact(error)));
      return;
    }
    app->answered_ = true;
    // A default-constructed snapshot, so the answer costs no reading of the machine.
    const std::string snapshot = vyk::json::to_compact(vyk::records::SystemSnapshot{});
    app->deliver(vyk::bridge::resolve_envelope(read->id, snapshot));
    vyk::log::info(kBridgeTarget, "get_rig_health answered");
    // bench/shell/first_frame_vs_floor.py watches the drawing of the answer.
    if (std::getenv("VYK_FLOOR_STAY") != nullptr) return;
    // The exit is queued two event-loop passes later so the answer's script is handed to WebKit
    // first; _Exit skips destructors and atexit handlers.
    app->CallAfter([] { wxTheApp->CallAfter([] { std::_Exit(0); }); });
  }

  // Evaluated with no callback, so whatever the page's script returns or throws is ignored.
  void deliver(const std::string& envelope) {
    const std::string script = vyk::bridge::deliver_script(envelope);
    webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  }

  wxWebView* webview_ = nullptr;
  WebKitWebView* view_ = nullptr;
  bool answered_ = false;
};

}  // namespace

// The app object is created here, but wxEntry in main runs OnInit and the event loop.
wxIMPLEMENT_APP_NO_MAIN(FloorApp);

int main(int argc, char** argv) {
  return wxEntry(argc, argv);
}
