#include "gui/tray.hpp"

#include <gio/gio.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <wx/icon.h>
#include <wx/image.h>
#include <wx/menu.h>
#include <wx/taskbar.h>

#include <cstdlib>
#include <filesystem>

#include "platform/single_instance.hpp"

namespace vyk::gui {
namespace {

constexpr const char* kTrayId = "vyk-zelt-tray";
constexpr int kShowId = wxID_HIGHEST + 1;
constexpr int kQuitId = wxID_HIGHEST + 2;

wxImage icon_image(const manifest::IconImage& icon) {
  wxImage image(static_cast<int>(icon.width), static_cast<int>(icon.height));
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

// The XEmbed icon: a left click arrives as GTK's "activate", which wx passes
// on as a left-button event once the button has been released.
class TaskBarTray final : public wxTaskBarIcon, public Tray {
 public:
  explicit TaskBarTray(TrayHandlers handlers) : handlers_(std::move(handlers)) {
    Bind(wxEVT_TASKBAR_LEFT_DOWN, [this](wxTaskBarIconEvent&) { handlers_.on_left_click(); });
    Bind(wxEVT_MENU, [this](wxCommandEvent& event) {
      if (event.GetId() == kShowId) handlers_.on_menu_item("show");
      if (event.GetId() == kQuitId) handlers_.on_menu_item("quit");
    });
  }

 protected:
  wxMenu* CreatePopupMenu() override {
    auto* menu = new wxMenu;
    menu->Append(kShowId, "Open VYK ZELT");
    menu->Append(kQuitId, "Quit");
    return menu;
  }

 private:
  TrayHandlers handlers_;
};

// The StatusNotifier icon: hosts show its menu on a click; the middle click
// (secondary activation) shows the window.
class IndicatorTray final : public Tray {
 public:
  IndicatorTray(TrayHandlers handlers, const std::filesystem::path& icon_path) : handlers_(std::move(handlers)) {
    indicator_ = app_indicator_new_with_path(
        kTrayId, icon_path.stem().c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS, icon_path.parent_path().c_str());
    app_indicator_set_title(indicator_, "VYK ZELT");
    GtkWidget* menu = gtk_menu_new();
    GtkWidget* show = gtk_menu_item_new_with_label("Open VYK ZELT");
    GtkWidget* quit = gtk_menu_item_new_with_label("Quit");
    g_signal_connect(show, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer self) {
                       static_cast<IndicatorTray*>(self)->handlers_.on_menu_item("show");
                     }),
                     this);
    g_signal_connect(quit, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer self) {
                       static_cast<IndicatorTray*>(self)->handlers_.on_menu_item("quit");
                     }),
                     this);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), show);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), quit);
    gtk_widget_show_all(menu);
    app_indicator_set_menu(indicator_, GTK_MENU(menu));
    app_indicator_set_secondary_activate_target(indicator_, show);
    app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
  }
  ~IndicatorTray() override { g_object_unref(indicator_); }

 private:
  TrayHandlers handlers_;
  AppIndicator* indicator_ = nullptr;
};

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

std::unique_ptr<Tray> create_tray(const manifest::AppContext& context, TrayHandlers handlers, std::string& error) {
  const wxImage image = icon_image(context.icon);
  if (status_notifier_host_running()) {
    const auto folder = platform::session_runtime_dir();
    const auto path = folder / "vyk-zelt-tray.png";
    if (!folder.empty() && image.SaveFile(path.string(), wxBITMAP_TYPE_PNG)) {
      return std::make_unique<IndicatorTray>(std::move(handlers), path);
    }
  }
  auto tray = std::make_unique<TaskBarTray>(std::move(handlers));
  wxIcon icon;
  icon.CopyFromBitmap(wxBitmap(image));
  if (!tray->SetIcon(icon, wxString::FromUTF8(std::string(context.tray.tooltip)))) {
    error = "could not create the tray icon";
    return nullptr;
  }
  return tray;
}

}  // namespace vyk::gui
