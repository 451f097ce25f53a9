// The program's tray icon "vyk-zelt-tray": tooltip "VYK ZELT", the window
// icon, and a menu with "Open VYK ZELT" (id "show") and "Quit" (id "quit").
// What each click and item does is decided by app::handle_tray_event; this
// file reports the toolkit's events to it and carries out its actions.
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
#include "util/result.hpp"

namespace vyk::gui {

// The actions on the window and the program (the tray opens its own menu).
struct TrayHandlers {
  std::function<void()> show_window;
  std::function<void()> quit;
};

class Tray {
 public:
  virtual ~Tray() = default;
};

// Builds the icon and its menu, or says why it could not.
Result<std::unique_ptr<Tray>> create_tray(const manifest::AppContext& context, TrayHandlers handlers);

}  // namespace vyk::gui
