// What the tray icon does with each thing the user does to it: the one place
// that decides, apart from the toolkit that reports the events and carries
// the actions out.
#pragma once

#include <string_view>

namespace vyk::app {

enum class TrayEvent {
  left_click,    // the primary button released over the icon
  right_click,   // the secondary button pressed over the icon
  middle_click,  // the middle button released over the icon
  menu_key,      // the keyboard's menu request while the icon has the focus
  menu_item,     // an item of the icon's menu chosen, named by its id
};

enum class TrayAction { none, open_menu, show_window, quit };

// The action for `event`; `item` is the chosen item's id for menu_item
// ("show" or "quit") and ignored otherwise. The window's state does not
// matter: "Quit" ends the program also while the window is hidden, and a
// left click brings a shown window to the front.
TrayAction tray_action(TrayEvent event, std::string_view item = {});

// What the tray acts on: its menu, the window and the program.
class TrayTarget {
 public:
  virtual ~TrayTarget() = default;
  virtual void open_menu() = 0;
  virtual void show_window() = 0;
  virtual void quit() = 0;
};

// Decides on `event`, logs the decision ("tray: right click -> open the
// menu") and carries it out on `target`; returns the action taken.
TrayAction handle_tray_event(TrayTarget& target, TrayEvent event, std::string_view item = {});

}  // namespace vyk::app
