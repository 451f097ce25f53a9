/*
 * Builds the program's tray icon in one of two forms and turns its toolkit signals into
 * app::TrayEvent values. create_tray picks an app indicator when a StatusNotifier watcher owns its
 * session-bus name and the icon could be saved as a PNG in the session runtime folder; otherwise
 * it makes a GTK status icon from the raw RGBA pixels. Both classes privately implement
 * app::TrayTarget. Events go to app::handle_tray_event inside log::guarded, which calls back
 * open_menu, show_window or quit. Menu items keep their id as "vyk-item-id" object data, which the
 * activate handler reads back.
 */
#include "gui/tray.hpp"

#include <gio/gio.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <wx/icon.h>
#include <wx/image.h>

#include <cstdlib>
#include <filesystem>

#include "app/tray_actions.hpp"
#include "log/guarded.hpp"
#include "platform/linux/single_instance.hpp"

namespace vyk::gui {
namespace {

constexpr const char* kTrayId = "vyk-zelt-tray";
constexpr std::string_view kTrayLogTarget = "vyk_zelt_lib";

// Copies the manifest's row-major RGBA bytes, four per pixel, into a wxImage; pixel (x, y) starts
// at byte (y * width + x) * 4, so x=2, y=1 in a 16-wide icon starts at byte 72. rgba must hold
// width * height * 4 bytes.
wxImage icon_image(const manifest::IconImage& icon) {
  wxImage image(static_cast<int>(icon.width), static_cast<int>(icon.height));
  // A new wxImage has no alpha channel, and SetAlpha below needs one.
  image.InitAlpha();
  for (std::uint32_t y = 0; y < icon.height; ++y) {
    for (std::uint32_t x = 0; x < icon.width; ++x) {
      const std::uint8_t* p = &icon.rgba[(y * icon.width + x) * 4];
      image.SetRGB(static_cast<int>(x), static_cast<int>(y), p[0], p[1], p[2]);
      image.SetAlpha(static_cast<int>(x), static_cast<int>(y), p[3]);
    }
  }
  return image;
}

// The XEmbed icon, a GTK status icon: a left or middle click counts once the
// button is released (GTK's own "activate" comes on the press); a right
// click, or the keyboard's menu request, asks for the menu ("popup-menu",
// with button 0 for the keyboard).
class StatusIconTray final : public Tray, private app::TrayTarget {
 public:
  StatusIconTray(TrayHandlers handlers, GdkPixbuf* pixbuf, const std::string& tooltip)
      : handlers_(std::move(handlers)) {
    // GtkStatusIcon is deprecated in GTK 3; the macros only silence the warnings for these calls.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    icon_ = gtk_status_icon_new_from_pixbuf(pixbuf);
    gtk_status_icon_set_tooltip_text(icon_, tooltip.c_str());
    G_GNUC_END_IGNORE_DEPRECATIONS
    g_signal_connect(icon_, "button-release-event", G_CALLBACK(&StatusIconTray::on_release), this);
    g_signal_connect(icon_, "popup-menu", G_CALLBACK(&StatusIconTray::on_popup_menu), this);

    menu_ = gtk_menu_new();
    // Sinks the floating reference so this object owns the menu and the destructor's unref
    // releases it.
    g_object_ref_sink(menu_);
    add_item("Open VYK ZELT", "show");
    add_item("Quit", "quit");
    gtk_widget_show_all(menu_);
  }
  ~StatusIconTray() override {
    g_object_unref(icon_);
    g_object_unref(menu_);
  }

 private:
  void add_item(const char* label, const char* id) {
    GtkWidget* item = gtk_menu_item_new_with_label(label);
    // The ids are string literals, so the stored pointer stays valid; the const_cast is only for
    // gpointer.
    g_object_set_data(G_OBJECT(item), "vyk-item-id", const_cast<char*>(id));
    // The unary plus turns the captureless lambda into a plain function pointer that G_CALLBACK
    // can take.
    g_signal_connect(item, "activate", G_CALLBACK(+[](GtkMenuItem* item, gpointer self) {
                       const auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "vyk-item-id"));
                       static_cast<StatusIconTray*>(self)->handle(app::TrayEvent::menu_item, id);
                     }),
                     this);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu_), item);
  }

  void handle(app::TrayEvent event, std::string_view item = {}) {
    log::guarded(kTrayLogTarget, "a tray event", [&] { app::handle_tray_event(*this, event, item); });
  }

  void open_menu() override {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_menu_popup(GTK_MENU(menu_), nullptr, nullptr, gtk_status_icon_position_menu, icon_, menu_button_, menu_time_);
    G_GNUC_END_IGNORE_DEPRECATIONS
  }
  void show_window() override { handlers_.show_window(); }
  void quit() override { handlers_.quit(); }

  static gboolean on_release(GtkStatusIcon*, GdkEventButton* event, gpointer self) {
    auto* tray = static_cast<StatusIconTray*>(self);
    if (event->button == 1) tray->handle(app::TrayEvent::left_click);
    if (event->button == 2) tray->handle(app::TrayEvent::middle_click);
    // FALSE lets other handlers of the release still run.
    return FALSE;
  }

  static void on_popup_menu(GtkStatusIcon*, guint button, guint time, gpointer self) {
    auto* tray = static_cast<StatusIconTray*>(self);
    // Stored before handle, because handle_tray_event may call open_menu, which reads them.
    tray->menu_button_ = button;
    tray->menu_time_ = time;
    tray->handle(button == 0 ? app::TrayEvent::menu_key : app::TrayEvent::right_click);
  }

  TrayHandlers handlers_;
  GtkStatusIcon* icon_ = nullptr;
  GtkWidget* menu_ = nullptr;
  guint menu_button_ = 0;  // of the request being handled, for the menu's grab
  guint menu_time_ = 0;
};

// The StatusNotifier icon: hosts open its menu themselves on a click; the
// middle click (secondary activation) chooses "Open VYK ZELT".
class IndicatorTray final : public Tray, private app::TrayTarget {
 public:
  IndicatorTray(TrayHandlers handlers, const std::filesystem::path& icon_path) : handlers_(std::move(handlers)) {
    // The indicator finds its icon by name in a folder: the file's stem, for example
    // "vyk-zelt-tray", looked up in the file's parent directory.
    indicator_ = app_indicator_new_with_path(
        kTrayId, icon_path.stem().c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS, icon_path.parent_path().c_str());
    app_indicator_set_title(indicator_, "VYK ZELT");
    GtkWidget* menu = gtk_menu_new();
    GtkWidget* show = add_item(menu, "Open VYK ZELT", "show");
    add_item(menu, "Quit", "quit");
    gtk_widget_show_all(menu);
    app_indicator_set_menu(indicator_, GTK_MENU(menu));
    // A middle click activates the "show" item, so it runs through that item's activate handler
    // with id "show".
    app_indicator_set_secondary_activate_target(indicator_, show);
    app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
  }
  ~IndicatorTray() override { g_object_unref(indicator_); }

 private:
  GtkWidget* add_item(GtkWidget* menu, const char* label, const char* id) {
    GtkWidget* item = gtk_menu_item_new_with_label(label);
    g_object_set_data(G_OBJECT(item), "vyk-item-id", const_cast<char*>(id));
    g_signal_connect(item, "activate", G_CALLBACK(+[](GtkMenuItem* item, gpointer self) {
                       const auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "vyk-item-id"));
                       log::guarded(kTrayLogTarget, "a tray event", [&] {
                         app::handle_tray_event(*static_cast<IndicatorTray*>(self), app::TrayEvent::menu_item, id);
                       });
                     }),
                     this);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
    return item;
  }

  // Nothing to do, since the host opens the menu itself.
  void open_menu() override {}  // the host's own
  void show_window() override { handlers_.show_window(); }
  void quit() override { handlers_.quit(); }

  TrayHandlers handlers_;
  AppIndicator* indicator_ = nullptr;
};

// Asks the bus daemon whether org.kde.StatusNotifierWatcher has an owner, waiting at most 500 ms;
// no bus, an error or a timeout all give false, which selects the XEmbed icon.
bool status_notifier_host_running() {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus == nullptr) return false;
  GVariant* reply =
      g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                  "NameHasOwner", g_variant_new("(s)", "org.kde.StatusNotifierWatcher"),
                                  G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 500, nullptr, nullptr);
  bool owned = false;
  if (reply != nullptr) {
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
  }
  g_object_unref(bus);
  return owned;
}

}  // namespace

Result<std::unique_ptr<Tray>> create_tray(const manifest::AppContext& context, TrayHandlers handlers) {
  const wxImage image = icon_image(context.icon);
  if (status_notifier_host_running()) {
    const auto folder = platform::session_runtime_dir();
    const auto path = folder / "vyk-zelt-tray.png";
    // An empty runtime folder or a failed save both fall through to the status icon below.
    if (!folder.empty() && image.SaveFile(path.string(), wxBITMAP_TYPE_PNG)) {
      return std::unique_ptr<Tray>(std::make_unique<IndicatorTray>(std::move(handlers), path));
    }
  }
  // The pixbuf wraps context.icon.rgba without copying and has no destroy callback: 8-bit RGB with
  // alpha, rows width * 4 bytes apart. The pixels stay owned by context.icon.
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(
      const_cast<guchar*>(context.icon.rgba.data()), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(context.icon.width),
      static_cast<int>(context.icon.height), static_cast<int>(context.icon.width * 4), nullptr, nullptr);
  if (pixbuf == nullptr) return Error("could not create the tray icon");
  auto tray = std::make_unique<StatusIconTray>(std::move(handlers), pixbuf, std::string(context.tray.tooltip));
  // Drops only this function's reference; the status icon holds its own.
  g_object_unref(pixbuf);
  return std::unique_ptr<Tray>(std::move(tray));
}

}  // namespace vyk::gui
