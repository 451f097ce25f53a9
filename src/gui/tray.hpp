// The program's tray icon "vyk-zelt-tray": tooltip "VYK ZELT", the window
// icon, and a menu with "Open VYK ZELT" (id "show") and "Quit" (id "quit").
// A left click (on release) shows the window; a right click opens the menu.
//
// Where the desktop runs a StatusNotifier host (KDE, GNOME with the
// app-indicator extension) the icon is an app indicator, which such hosts
// drive by menu only; elsewhere it is an XEmbed tray icon. UI thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "manifest/app_context.hpp"

namespace vyk::gui {

struct TrayHandlers {
  std::function<void()> on_left_click;                   // on_tray_icon_event's one action
  std::function<void(const std::string&)> on_menu_item;  // on_tray_menu_event, given the item id
};

class Tray {
 public:
  virtual ~Tray() = default;
};

// Builds the icon and its menu; the error's text when that fails.
std::unique_ptr<Tray> create_tray(const manifest::AppContext& context, TrayHandlers handlers, std::string& error);

}  // namespace vyk::gui
