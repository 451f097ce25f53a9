/*
 * Maps each tray event to one action in tray_action; handle_tray_event logs that decision and
 * calls the matching TrayTarget method. event_name and action_name only supply the log text.
 */
#include "app/tray_actions.hpp"

#include "log/logging.hpp"

namespace vyk::app {
namespace {

constexpr std::string_view kTrayLogTarget = "vyk_zelt_lib::tray";

std::string_view event_name(TrayEvent event) {
  switch (event) {
    case TrayEvent::left_click: return "left click";
    case TrayEvent::right_click: return "right click";
    case TrayEvent::middle_click: return "middle click";
    case TrayEvent::menu_key: return "menu key";
    case TrayEvent::menu_item: return "menu item";
  }
  // Reached only for a value outside the enumerators, such as one cast from an integer.
  return "unknown event";
}

std::string_view action_name(TrayAction action) {
  switch (action) {
    case TrayAction::none: return "nothing";
    case TrayAction::open_menu: return "open the menu";
    case TrayAction::show_window: return "show the window";
    case TrayAction::quit: return "quit";
  }
  return "nothing";
}

}  // namespace

TrayAction tray_action(TrayEvent event, std::string_view item) {
  switch (event) {
    case TrayEvent::left_click: return TrayAction::show_window;
    case TrayEvent::right_click:
    case TrayEvent::menu_key: return TrayAction::open_menu;
    case TrayEvent::middle_click: return TrayAction::none;
    case TrayEvent::menu_item:
      // Item ids are compared exactly, so any other id gives none and that menu item is logged and
      // then ignored.
      if (item == "show") return TrayAction::show_window;
      if (item == "quit") return TrayAction::quit;
      return TrayAction::none;
  }
  // Reached only for an event value outside the enumerators.
  return TrayAction::none;
}

TrayAction handle_tray_event(TrayTarget& target, TrayEvent event, std::string_view item) {
  const TrayAction action = tray_action(event, item);
  // Menu items are logged by their id, so two items that both map to none can still be told apart
  // in the log; other events are logged by name.
  if (event == TrayEvent::menu_item) {
    log::info(kTrayLogTarget, "tray: menu item \"{}\" -> {}", item, action_name(action));
  } else {
    log::info(kTrayLogTarget, "tray: {} -> {}", event_name(event), action_name(action));
  }
  switch (action) {
    case TrayAction::open_menu: target.open_menu(); break;
    case TrayAction::show_window: target.show_window(); break;
    case TrayAction::quit: target.quit(); break;
    // none is still logged above but calls nothing on the target.
    case TrayAction::none: break;
  }
  return action;
}

}  // namespace vyk::app
