// The wx application: window "main" with the web view, page bridge, tray,
// second-launch handling and the set-up hook, all on the UI thread.
#include <glib.h>
#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif
#include <webkit2/webkit2.h>
#include <wx/app.h>
#include <wx/filesys.h>
#include <wx/frame.h>
#include <wx/icon.h>
#include <wx/mstream.h>
#include <wx/webview.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "app/heartbeat_start.hpp"
#include "app/program_exit.hpp"
#include "app/second_launch.hpp"
#include "app/self_install.hpp"
#include "app/setup_hook.hpp"
#include "app/task_runtime.hpp"
#include "app/telemetry_start.hpp"
#include "bridge/dispatcher.hpp"
#include "bridge/page_bridge.hpp"
#include "bridge/page_envelopes.hpp"
#include "build_settings.hpp"
#include "commands/command_table.hpp"
#include "config/program_variables.hpp"
#include "gui/first_page_load.hpp"
#include "gui/gio_url_opener.hpp"
#include "gui/gui_shell.hpp"
#include "gui/hidden_first_frame.hpp"
#include "gui/log_forwarding.hpp"
#include "gui/page_queue.hpp"
#include "gui/tray.hpp"
#include "gui/web_view_guard.hpp"
#include "gui/window_control.hpp"
#include "gui/window_restart.hpp"
#include "json/utf8.hpp"
#include "log/guarded.hpp"
#include "log/logging.hpp"
#include "manifest/app_context.hpp"
#include "manifest/assets.hpp"
#include "manifest/ui_assets.hpp"
#include "platform/launch_at_login.hpp"
#include "platform/process_exit.hpp"
#include "platform/single_instance.hpp"

namespace vyk::gui {
namespace {

constexpr std::string_view kShellAppLogTarget = "vyk_zelt_lib";
constexpr std::string_view kBridgeTarget = "vyk_zelt_lib::bridge";

// Serves vyk://localhost/... from the embedded assets.
class AssetHandler final : public wxWebViewHandler {
 public:
  AssetHandler() : wxWebViewHandler(std::string(bridge::kAppScheme)) {}

  wxFSFile* GetFile(const wxString& uri) override {
    std::string path = uri.utf8_string();
    const std::string origin(bridge::kAppOrigin);
    if (!path.starts_with(origin)) return nullptr;
    auto asset = manifest::serve_asset(manifest::ui_assets(), path.substr(origin.size()));
    if (!asset) return nullptr;
    // The input stream takes its own copy of the bytes.
    wxMemoryOutputStream bytes;
    bytes.Write(asset->body.data(), asset->body.size());
    auto* stream = new wxMemoryInputStream(bytes);
    return new wxFSFile(stream, uri, wxString::FromUTF8(std::string(asset->content_type)), wxEmptyString,
                        wxDateTime::Now());
  }
};

// The window "main". wx turns a minimum inner size into a minimum outer size
// with its guess of the frame's decorations, and back with the real ones once
// the window manager has told them, so the inner minimum came out short by
// their difference (1022x675 for 1024x700). The GTK window is the inner area
// here (no menu or status bar), so its hints get the inner minimum itself.
class MainFrame final : public wxFrame {
 public:
  MainFrame(const wxString& title, wxSize min_inner) : wxFrame(nullptr, wxID_ANY, title), min_inner_(min_inner) {}

 protected:
  void DoSetSizeHints(int min_w, int min_h, int max_w, int max_h, int inc_w, int inc_h) override {
    wxFrame::DoSetSizeHints(min_w, min_h, max_w, max_h, inc_w, inc_h);
    GdkGeometry hints{};
    hints.min_width = min_inner_.GetWidth();
    hints.min_height = min_inner_.GetHeight();
    hints.max_width = G_MAXSHORT;
    hints.max_height = G_MAXSHORT;
    gtk_window_set_geometry_hints(GTK_WINDOW(GetHandle()), nullptr, &hints,
                                  static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
  }

 private:
  wxSize min_inner_;
};

// 0xRRGGBBAA as wx and GDK colours.
wxColour wx_colour(std::uint32_t rgba) {
  return {static_cast<unsigned char>(rgba >> 24), static_cast<unsigned char>(rgba >> 16),
          static_cast<unsigned char>(rgba >> 8), static_cast<unsigned char>(rgba)};
}

GdkRGBA gdk_colour(std::uint32_t rgba) {
  return {((rgba >> 24) & 0xFF) / 255.0, ((rgba >> 16) & 0xFF) / 255.0, ((rgba >> 8) & 0xFF) / 255.0,
          (rgba & 0xFF) / 255.0};
}

class ShellApp final : public wxApp {
 public:
  explicit ShellApp(app::ShellStart start)
      : start_(std::move(start)),
        context_(manifest::app_context()),
        launch_at_login_(platform::make_launch_at_login(build::app_id, {std::string(app::kMinimisedArgument)})),
        queue_([this](const std::vector<std::string>& envelopes) { deliver(envelopes); }),
        operations_(opener_, [this](bridge::PageEnvelope envelope) { queue_.push(std::move(envelope)); }),
        bridge_(dispatcher_, operations_, [this](bridge::PageEnvelope envelope) { queue_.push(std::move(envelope)); }) {
  }

  bool OnInit() override {  // the base class's command-line parsing is skipped on purpose
    commands::add_program_commands(dispatcher_, *launch_at_login_, *start_.state);
    operations_.set_launch_at_login(*launch_at_login_);
    start_.state->runtime.start_scheduler();
    create_window();
    if (start_.instance) serve_second_launches();
    CallAfter([this] { run_setup_hook(); });  // the first turn of the event loop
    return true;
  }

  int OnExit() override { exit_after_pending_writes(); }

  // An exception escaping a window or tray handler is logged and the event
  // loop goes on.
  bool OnExceptionInMainLoop() override {
    log::log_caught(kShellAppLogTarget, "an event handler");
    return true;
  }

 private:
  void create_window() {
    const auto& window = context_.window;
    // The window's theme is dark, its frame included where GTK draws it.
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
    frame_ = new MainFrame(wxString::FromUTF8(std::string(window.title)), wxSize(window.min_width, window.min_height));
    // wx names the window's class after the executable; it is the
    // application id, as the desktop entries say (set before it is shown).
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    const std::string app_id(build::app_id);
    gtk_window_set_wmclass(GTK_WINDOW(frame_->GetHandle()), app_id.c_str(), app_id.c_str());
    G_GNUC_END_IGNORE_DEPRECATIONS
    // From the first map on, the window and the web view paint the page's
    // own background until the page draws (also when it comes back from
    // the tray and WebKit draws the view afresh).
    frame_->SetBackgroundColour(wx_colour(window.background_rgba));
    // The X server fills the window with this colour itself when it maps or
    // exposes it, before GTK has drawn anything.
    if (gtk_widget_get_realized(frame_->GetHandle())) {
      on_frame_realized(frame_->GetHandle(), this);
    } else {
      g_signal_connect_after(frame_->GetHandle(), "realize", G_CALLBACK(&ShellApp::on_frame_realized), this);
    }
    frame_->SetClientSize(window.width, window.height);
    frame_->SetMinClientSize(wxSize(window.min_width, window.min_height));
    wxIcon icon;
    icon.CopyFromBitmap(wxBitmap(window_icon()));
    frame_->SetIcon(icon);
    frame_->Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& event) { handle_close(event); });
    frame_->Bind(wxEVT_SHOW, [this](wxShowEvent& event) {
      window_shown_ = event.IsShown();
      event.Skip();
    });
    window_control_ = std::make_unique<FrameWindowControl>(*frame_);
    operations_.set_window(*window_control_);

    WebKitWebContext* web_context = webkit_web_context_get_default();
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
    webkit_security_manager_register_uri_scheme_as_secure(security, std::string(bridge::kAppScheme).c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, std::string(bridge::kAppScheme).c_str());

    webview_ = wxWebView::New();
    webview_->RegisterHandler(wxSharedPtr<wxWebViewHandler>(new AssetHandler));
    // The bridge's script and handler must be in place before the app's page
    // loads, and WebKit's view exists only once Create has run: so the view
    // starts on an empty page and the app's page is loaded after.
    webview_->Create(frame_, wxID_ANY, wxWebViewDefaultURLStr);
    view_ = static_cast<WebKitWebView*>(webview_->GetNativeBackend());
    const GdkRGBA background = gdk_colour(window.background_rgba);
    webkit_web_view_set_background_color(view_, &background);
    webview_->SetBackgroundColour(wx_colour(window.background_rgba));
    WebKitSettings* settings = webkit_web_view_get_settings(view_);
    webkit_settings_set_enable_developer_extras(settings, FALSE);

    install_bridge();
    guard_ = std::make_unique<WebViewGuard>(
        view_,
        [this](const std::string& url) {
          if (auto opened = operations_.open_url(url); !opened)
            log::warn(kBridgeTarget, "{}", opened.error().message());
        },
        test_start_url());
    hidden_first_frame_ = std::make_unique<HiddenFirstFrame>(view_);
    // A new version of an update confirms that it runs once its page has
    // loaded, in a shown or a hidden window.
    first_page_load_ = std::make_unique<FirstPageLoad>(view_, [this] { start_.confirmation.confirm(); });
    webview_->Bind(wxEVT_WEBVIEW_LOADED, [](wxWebViewEvent& event) {
      log::debug(kBridgeTarget, "page loaded: {}", event.GetURL().utf8_string());
    });
    guard_->load(start_url());

    frame_->Show(window.visible);
    if (window.focused) frame_->Raise();
  }

  // The desktop test shows a page of another origin to prove what such a
  // page is refused; empty outside test builds.
  const std::string& test_start_url() const { return start_.state->config.test_start_url; }

  std::string start_url() const {
    const std::string& url = test_start_url();
    return url.empty() ? std::string(bridge::kAppStartUrl) : url;
  }

  wxImage window_icon() const {
    const auto& icon = context_.icon;
    wxImage image(static_cast<int>(icon.width), static_cast<int>(icon.height));
    image.InitAlpha();
    for (std::uint32_t i = 0; i < icon.width * icon.height; ++i) {
      const std::uint8_t* p = &icon.rgba[i * 4];
      const int x = static_cast<int>(i % icon.width);
      const int y = static_cast<int>(i / icon.width);
      image.SetRGB(x, y, p[0], p[1], p[2]);
      image.SetAlpha(x, y, p[3]);
    }
    return image;
  }

  // The bridge script goes into the top frame of pages of the app's origin
  // only; messages arrive through the "vyk" handler.
  void install_bridge() {
    WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view_);
    const std::string allow = std::string(bridge::kAppOrigin) + "/*";
    const gchar* allow_list[] = {allow.c_str(), nullptr};
    const std::string source(manifest::bridge_script());
    WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    add_test_page_script(content, allow_list);
    g_signal_connect(content, "script-message-received::vyk", G_CALLBACK(&ShellApp::on_script_message), this);
    webkit_user_content_manager_register_script_message_handler(content, "vyk");
    g_signal_connect(view_, "load-changed", G_CALLBACK(&ShellApp::on_load_changed), this);
  }

  // The desktop test drives the page with a script of its own (test builds
  // only); it runs after the page's own script.
  void add_test_page_script(WebKitUserContentManager* content, const gchar* const* allow_list) const {
    const std::string& path = start_.state->config.test_page_script;
    if (path.empty()) return;
    std::ifstream file(path, std::ios::binary);
    std::ostringstream source;
    source << file.rdbuf();
    if (!file) {
      log::warn(kBridgeTarget, "could not read the test page script {}", path);
      return;
    }
    WebKitUserScript* script = webkit_user_script_new(source.str().c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, allow_list, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
  }

  static void on_frame_realized(GtkWidget* widget, gpointer self) {
    const GdkRGBA colour = gdk_colour(static_cast<ShellApp*>(self)->context_.window.background_rgba);
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gdk_window_set_background_rgba(gtk_widget_get_window(widget), &colour);
    G_GNUC_END_IGNORE_DEPRECATIONS
  }

  static void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self) {
    auto* app = static_cast<ShellApp*>(self);
    log::guarded(kBridgeTarget, "handling a page message", [&] {
      JSCValue* value = webkit_javascript_result_get_js_value(result);
      if (!jsc_value_is_string(value)) {
        log::warn(kBridgeTarget, "ignored a message from the page that is not text");
        return;
      }
      gchar* text = jsc_value_to_string(value);
      const std::string message = text != nullptr ? text : "";
      g_free(text);
      const char* uri = webkit_web_view_get_uri(app->view_);
      app->bridge_.on_message(message, uri != nullptr ? uri : "", context_label());
    });
  }

  static std::string_view context_label() { return manifest::app_context().window.label; }

  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
    if (event != WEBKIT_LOAD_COMMITTED) return;
    log::guarded(kBridgeTarget, "a page load", [&] { static_cast<ShellApp*>(self)->bridge_.on_page_load(); });
  }

  // One script for the whole hand-over of the page's queue.
  void deliver(const std::vector<std::string>& envelopes) {
    std::string script;
    for (const auto& envelope : envelopes) script += bridge::deliver_script(envelope) + ";";
    webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  }

  // Ends the process once the writes already handed to the file writer are
  // on disk (bounded).
  [[noreturn]] void exit_after_pending_writes() { app::exit_after_pending_writes(start_.state->file_writer, 0); }

  void handle_close(wxCloseEvent& event) {
    if (!event.CanVeto()) exit_after_pending_writes();  // the session is ending
    frame_->Hide();
    event.Veto();
    log::debug(kShellAppLogTarget, "window close intercepted -> hidden to tray");
  }

  void show_and_focus(bool unminimise) {
    if (frame_ == nullptr) return;
    frame_->Show();
    if (unminimise) frame_->Iconize(false);
    frame_->Raise();
    frame_->SetFocus();
    present_now();
  }

  // Focus-stealing prevention (GNOME, KDE) lets a window come to the front
  // only with the time of the user's action; the X server's time now stands
  // for the launch or click that asked for it.
  void present_now() {
    auto* widget = static_cast<GtkWidget*>(frame_->GetHandle());
    GdkWindow* window = widget != nullptr ? gtk_widget_get_window(widget) : nullptr;
    if (window == nullptr) return;
    guint32 time = GDK_CURRENT_TIME;
#ifdef GDK_WINDOWING_X11
    if (GDK_IS_X11_WINDOW(window)) time = gdk_x11_get_server_time(window);
#endif
    gtk_window_present_with_time(GTK_WINDOW(widget), time);
  }

  void on_second_instance() {
    log::info(kShellAppLogTarget, "a second copy was launched — focusing the running one");
    show_and_focus(true);
  }

  // Hands each second launch to the UI thread (its arguments and folder are
  // not used); a message that is no second launch raises nothing.
  void serve_second_launches() {
    start_.instance->serve(
        app::second_launch_receiver([this](const app::SecondLaunch&) { CallAfter([this] { on_second_instance(); }); }));
  }

  void quit_from_tray() {
    log::info(kShellAppLogTarget, "quit from tray; exiting");
    exit_after_pending_writes();
  }

  class Setup final : public app::SetupShell {
   public:
    explicit Setup(ShellApp& app) : app_(app) {}
    bool hide_main_window() override {
      if (app_.frame_ == nullptr) return false;
      app_.frame_->Hide();
      return true;
    }
    bool open_devtools() override {
      if (app_.view_ == nullptr) return false;
      webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(app_.view_), TRUE);
      webkit_web_inspector_show(webkit_web_view_get_inspector(app_.view_));
      return true;
    }
    void start_telemetry() override { app::start_app_telemetry(*app_.start_.state); }
    void spawn_uptime_tick() override {
      app::AppState& state = *app_.start_.state;
      state.runtime.scheduler().every(
          std::chrono::seconds(60), [&state](std::function<void()> task) { state.file_writer.post(std::move(task)); },
          [&state] { state.uptime.tick(); }, "uptime tick");
    }
    void spawn_heartbeat() override {
      app::AppState& state = *app_.start_.state;
      app::spawn_app_heartbeat(state, state.runtime, {state.config.heartbeat_period, nullptr});
    }
    Result<void> create_tray() override {
      auto tray = gui::create_tray(app_.context_, TrayHandlers{[&app = app_] { app.show_and_focus(false); },
                                                               [&app = app_] { app.quit_from_tray(); }});
      if (!tray) return tray.error();
      app_.tray_ = std::move(tray).value();
      return {};
    }
    void spawn_update_loop() override {
      ShellApp& app = app_;
      SerialLane& file_writer = app.start_.state->file_writer;
      app::ProgramInstall install;
      install.executable = app.start_.executable;
      install.instance = app.start_.instance.get();
      install.new_copy_args = [&app] { return app::new_copy_arguments(app.start_.args, app.window_shown_); };
      install.exit = [&file_writer] { app::exit_after_pending_writes(file_writer, 0); };
      install.unconfirmed = [&app] { return app.start_.confirmation.unconfirmed(); };
      auto settings = app::program_updater_settings(app.start_.state->config.updater, std::move(install));
      settings.http = &app.start_.state->runtime.http();
      app::schedule_program_update_loop(
          app.start_.state->runtime.scheduler(), app.start_.state->runtime.service_lane(), std::move(settings),
          app.start_.state->config.update_interval_secs,
          [&app](std::string_view event, const std::string& payload) { app.operations_.emit(event, payload); });
    }

   private:
    ShellApp& app_;
  };

  void run_setup_hook() {
    app::SetupInputs inputs;
    inputs.settings = start_.state->settings.load();
    inputs.args = start_.args;
    inputs.devtools_env = start_.state->config.devtools;
    Setup setup(*this);
    if (auto set_up = app::setup_app(setup, *launch_at_login_, inputs); !set_up) {
      std::fprintf(stderr, "error while running the set-up hook: %s\n", set_up.error().message().c_str());
      platform::exit_process_now(101);
    }
  }

  app::ShellStart start_;
  std::atomic<bool> window_shown_{false};  // read by the updater's lane
  const manifest::AppContext& context_;
  std::unique_ptr<platform::LaunchAtLogin> launch_at_login_;
  GioUrlOpener opener_;
  PageQueue queue_;
  bridge::Dispatcher dispatcher_;
  bridge::ShellOperations operations_;
  bridge::PageBridge bridge_;
  wxFrame* frame_ = nullptr;
  wxWebView* webview_ = nullptr;
  WebKitWebView* view_ = nullptr;
  std::unique_ptr<WebViewGuard> guard_;
  std::unique_ptr<HiddenFirstFrame> hidden_first_frame_;
  std::unique_ptr<FirstPageLoad> first_page_load_;
  std::unique_ptr<Tray> tray_;
  std::unique_ptr<FrameWindowControl> window_control_;
};

// The program name, and the class of its windows, is the application id, as
// is the desktop entry's name, so launchers and docks tie them together.
void set_app_identity(const char* app_id) {
  g_set_prgname(app_id);
}

[[noreturn]] void run(app::ShellStart start) {
  int argc = start.argc;
  char** argv = start.argv;
  prepare_window_restart(argc, argv);
  forward_library_logs();
  wxApp::SetInstance(new ShellApp(std::move(start)));
  const int code = wxEntry(argc, argv);
  if (code != 0) {
    const std::string reason = last_library_error();
    if (reason.empty()) {
      std::fprintf(stderr, "running the application failed (code %d)\n", code);
    } else {
      std::fprintf(stderr, "running the application failed: %s\n", reason.c_str());
    }
  }
  platform::exit_process_now(code == 0 ? 0 : 101);
}

}  // namespace

app::ShellEntry shell_entry() {
  return app::ShellEntry{&set_app_identity, &run};
}

}  // namespace vyk::gui
